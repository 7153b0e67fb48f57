-- Items: every renderable record is read through one view, item, and its
-- paths are computed from the record instead of being stored in link.
-- Update triggers now fire only when a statement leaves mod alone (so code
-- that sets mod itself does not cascade) and also mark what shows the row:
-- its posts, feeds, watermarks and every item whose text refers to it. The
-- site logo moves from the setting 'logo' to a flag on the image.

DROP VIEW canon;

DROP TRIGGER av_mod;
DROP TRIGGER feed_mod;
DROP TRIGGER file_mod;
DROP TRIGGER img_mod;
DROP TRIGGER post_mod;
DROP TRIGGER tag_mod;
DROP TRIGGER track_mod;
DROP TRIGGER water_mod;

DROP TRIGGER av_del;
DROP TRIGGER feed_del;
DROP TRIGGER file_del;
DROP TRIGGER img_del;
DROP TRIGGER post_del;
DROP TRIGGER tag_del;
DROP TRIGGER track_del;

DROP TABLE link;

ALTER TABLE img ADD COLUMN logo INT NOT NULL DEFAULT 0;

UPDATE img SET logo = 1 WHERE id = (SELECT value FROM site WHERE name = 'logo');

DELETE FROM site WHERE name = 'logo';

CREATE VIEW item AS
SELECT 'av' AS tbl, id, NULL AS link, mod, mime, x, y, 0 AS logo, NULL AS name FROM av
UNION ALL
SELECT 'feed', id, link, mod, NULL, 0, 0, 0, name FROM feed
UNION ALL
SELECT 'file', id, link, mod, NULL, 0, 0, 0, NULL FROM file
UNION ALL
SELECT 'img', id, NULL, mod, mime, x, y, logo, NULL FROM img
UNION ALL
SELECT 'post', id, link, mod, NULL, 0, 0, 0, name FROM post
UNION ALL
SELECT 'tag', id, NULL, mod, NULL, 0, 0, 0, name FROM tag
UNION ALL
SELECT 'track', id, NULL, mod, NULL, 0, 0, 0, concat(av_id, '-', lang, '-', kind) FROM track;

-- Lets triggers and code mark any item by id without knowing its table.
CREATE TRIGGER item_mod INSTEAD OF UPDATE OF mod ON item
BEGIN
	UPDATE av SET mod = NEW.mod WHERE id = NEW.id;
	UPDATE feed SET mod = NEW.mod WHERE id = NEW.id;
	UPDATE file SET mod = NEW.mod WHERE id = NEW.id;
	UPDATE img SET mod = NEW.mod WHERE id = NEW.id;
	UPDATE post SET mod = NEW.mod WHERE id = NEW.id;
	UPDATE tag SET mod = NEW.mod WHERE id = NEW.id;
	UPDATE track SET mod = NEW.mod WHERE id = NEW.id;
END;

-- One logo at most: setting it clears every other image, which marks them.
CREATE TRIGGER img_logo BEFORE UPDATE OF logo ON img WHEN NEW.logo = 1
BEGIN
	UPDATE img SET logo = 0 WHERE id <> NEW.id;
END;

CREATE TRIGGER av_mod AFTER UPDATE ON av WHEN OLD.mod = NEW.mod
BEGIN
	UPDATE av SET mod = unixepoch() WHERE id = NEW.id;
	UPDATE post SET mod = unixepoch() WHERE av_id = NEW.id;
	UPDATE item SET mod = unixepoch() WHERE id IN (SELECT src FROM ref WHERE dst = NEW.id);
END;

CREATE TRIGGER feed_mod AFTER UPDATE ON feed WHEN OLD.mod = NEW.mod
BEGIN
	UPDATE feed SET mod = unixepoch() WHERE id = NEW.id;
	UPDATE item SET mod = unixepoch() WHERE id IN (SELECT src FROM ref WHERE dst = NEW.id);
END;

CREATE TRIGGER file_mod AFTER UPDATE ON file WHEN OLD.mod = NEW.mod
BEGIN
	UPDATE file SET mod = unixepoch() WHERE id = NEW.id;
	UPDATE item SET mod = unixepoch() WHERE id IN (SELECT src FROM ref WHERE dst = NEW.id);
END;

CREATE TRIGGER img_mod AFTER UPDATE ON img WHEN OLD.mod = NEW.mod
BEGIN
	UPDATE img SET mod = unixepoch() WHERE id = NEW.id;
	UPDATE post SET mod = unixepoch() WHERE img_id = NEW.id;
	UPDATE feed SET mod = unixepoch() WHERE img_id = NEW.id;
	UPDATE water SET mod = unixepoch() WHERE img_id = NEW.id;
	UPDATE item SET mod = unixepoch() WHERE id IN (SELECT src FROM ref WHERE dst = NEW.id);
END;

CREATE TRIGGER post_mod AFTER UPDATE ON post WHEN OLD.mod = NEW.mod
BEGIN
	UPDATE post SET mod = unixepoch() WHERE id = NEW.id;
	UPDATE feed SET mod = unixepoch() WHERE id = NEW.feed_id;
	UPDATE item SET mod = unixepoch() WHERE id IN (SELECT src FROM ref WHERE dst = NEW.id);
END;

CREATE TRIGGER tag_mod AFTER UPDATE ON tag WHEN OLD.mod = NEW.mod
BEGIN
	UPDATE tag SET mod = unixepoch() WHERE id = NEW.id;
	UPDATE post SET mod = unixepoch()
	WHERE id IN (SELECT post_id FROM post_tag WHERE tag_id = NEW.id);
	UPDATE item SET mod = unixepoch() WHERE id IN (SELECT src FROM ref WHERE dst = NEW.id);
END;

CREATE TRIGGER track_mod AFTER UPDATE ON track WHEN OLD.mod = NEW.mod
BEGIN
	UPDATE track SET mod = unixepoch() WHERE id = NEW.id;
	UPDATE post SET mod = unixepoch() WHERE av_id = NEW.av_id;
	UPDATE item SET mod = unixepoch() WHERE id IN (SELECT src FROM ref WHERE dst = NEW.id);
END;

CREATE TRIGGER water_mod AFTER UPDATE ON water WHEN OLD.mod = NEW.mod
BEGIN
	UPDATE water SET mod = unixepoch() WHERE id = NEW.id;
	UPDATE img SET mod = unixepoch() WHERE water_id = NEW.id;
END;

-- Deletes clean up dependent rows. Files and tracks leave their refs until
-- the referring text is saved again.
CREATE TRIGGER av_del AFTER DELETE ON av
BEGIN
	DELETE FROM track WHERE av_id = OLD.id;
END;

CREATE TRIGGER feed_del AFTER DELETE ON feed
BEGIN
	DELETE FROM ref WHERE src = OLD.id OR dst = OLD.id;
	DELETE FROM img WHERE id = OLD.img_id;
	UPDATE post SET feed_id = NULL WHERE feed_id = OLD.id;
END;

CREATE TRIGGER post_del AFTER DELETE ON post
BEGIN
	DELETE FROM ref WHERE src = OLD.id OR dst = OLD.id;
	DELETE FROM av WHERE id = OLD.av_id;
	DELETE FROM img WHERE id = OLD.img_id;
	DELETE FROM post_tag WHERE post_id = OLD.id;
END;

CREATE TRIGGER tag_del AFTER DELETE ON tag
BEGIN
	DELETE FROM post_tag WHERE tag_id = OLD.id;
END;

DROP VIEW vpost;

CREATE VIEW vpost AS
SELECT
	p.id,
	p.ts,
	p.mod,
	p.pub,
	coalesce(p.link, '') AS link,
	p.name,
	coalesce(p.body, '') AS body,
	coalesce(p.caption, '') AS caption,
	coalesce(p.creator, '') AS creator,
	coalesce(p.copyright, '') AS copyright,
	p.rating,
	coalesce(p.cw, '') AS cw,
	coalesce(a.id, 'AAAAAAAAAAAAAAA') AS av_id,
	coalesce(a.ts, 0) AS av_ts,
	coalesce(a.mod, 0) AS av_mod,
	coalesce(octet_length(a.data), 0) AS av_size,
	coalesce(a.mime, '') AS av_mime,
	coalesce(a.x, 0) AS av_x,
	coalesce(a.y, 0) AS av_y,
	CASE WHEN count(t.id) = 0 THEN NULL ELSE json_group_array(DISTINCT json_object(
		'id', t.id,
		'ts', t.ts,
		'mod', t.mod,
		'av_id', t.av_id,
		'def', CASE WHEN t.def THEN json('true') ELSE json('false') END,
		'kind', t.kind,
		'lang', t.lang,
		'label', t.label,
		'size', octet_length(t.data)
	) ORDER BY t.def DESC, t.lang, t.kind) END AS tracks,
	coalesce(i.id, 'AAAAAAAAAAAAAAA') AS img_id,
	coalesce(i.ts, 0) AS img_ts,
	coalesce(i.mod, 0) AS img_mod,
	coalesce(octet_length(i.data), 0) AS img_size,
	coalesce(i.mime, '') AS img_mime,
	coalesce(i.alt, '') AS img_alt,
	coalesce(i.x, 0) AS img_x,
	coalesce(i.y, 0) AS img_y,
	coalesce(i.logo, 0) AS img_logo,
	coalesce(i.thumb_var, 0) AS thumb_var,
	i.water_id,
	coalesce(i.water_incl, 0) AS water_incl,
	json(i.water_conf) AS water_conf,
	coalesce(p.embed ->> '$.key', '') AS embed_key,
	coalesce(p.embed ->> '$.typ', 0) AS embed_typ,
	coalesce(p.embed ->> '$.rat', 0) AS embed_ratio,
	CASE WHEN a.id IS NULL AND i.id IS NULL THEN (
		SELECT r.dst FROM ref r WHERE r.src = p.id AND r.typ = 1 ORDER BY r.idx LIMIT 1
	) END AS show_id,
	p.feed_id,
	CASE WHEN f.id IS NULL THEN NULL ELSE json_object(
		'id', f.id,
		'mod', f.mod,
		'link', coalesce(f.link, ''),
		'name', f.name
	) END AS feed,
	CASE WHEN count(g.id) = 0 THEN NULL ELSE json_group_array(DISTINCT json_object(
		'id', g.id,
		'mod', g.mod,
		'name', g.name
	) ORDER BY g.name) END AS tags
FROM post p
LEFT JOIN av a ON a.id = p.av_id
LEFT JOIN track t ON t.av_id = a.id
LEFT JOIN img i ON i.id = p.img_id
LEFT JOIN feed f ON f.id = p.feed_id
LEFT JOIN post_tag pt ON pt.post_id = p.id
LEFT JOIN tag g ON g.id = pt.tag_id
GROUP BY p.id
ORDER BY coalesce(p.pub, p.ts) DESC;
