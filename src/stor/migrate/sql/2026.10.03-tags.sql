-- Tags: a post carries any number of them and each tag gets a page listing
-- its posts. Renaming a tag moves the posts that show it.

CREATE TABLE tag (
	id TEXT PRIMARY KEY NOT NULL CHECK (length(id) = 15 AND id GLOB '[A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9]' AND id <> 'AAAAAAAAAAAAAAA'),
	ts INT NOT NULL DEFAULT (unixepoch()),
	mod INT NOT NULL DEFAULT (unixepoch()),
	name TEXT UNIQUE NOT NULL CHECK (typeof(name) = 'text' AND length(name) >= 1)
);

CREATE TABLE post_tag (
	post_id TEXT NOT NULL CHECK (length(post_id) = 15 AND post_id GLOB '[A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9]' AND post_id <> 'AAAAAAAAAAAAAAA'),
	tag_id TEXT NOT NULL CHECK (length(tag_id) = 15 AND tag_id GLOB '[A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9]' AND tag_id <> 'AAAAAAAAAAAAAAA'),
	UNIQUE (post_id, tag_id)
);

CREATE TRIGGER tag_mod AFTER UPDATE ON tag
BEGIN
	UPDATE tag SET mod = unixepoch() WHERE id = NEW.id;
	UPDATE post SET mod = unixepoch()
	WHERE id IN (SELECT post_id FROM post_tag WHERE tag_id = NEW.id);
END;

CREATE TRIGGER tag_del AFTER DELETE ON tag
BEGIN
	DELETE FROM post_tag WHERE tag_id = OLD.id;
	DELETE FROM link WHERE id = OLD.id;
END;

DROP TRIGGER post_del;

CREATE TRIGGER post_del AFTER DELETE ON post
BEGIN
	DELETE FROM ref WHERE src = OLD.id OR dst = OLD.id;
	DELETE FROM av WHERE id = OLD.av_id;
	DELETE FROM img WHERE id = OLD.img_id;
	DELETE FROM post_tag WHERE post_id = OLD.id;
	DELETE FROM link WHERE id = OLD.id;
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
		'ID', f.id,
		'Link', coalesce(f.link, ''),
		'Name', f.name
	) END AS feed,
	CASE WHEN count(g.id) = 0 THEN NULL ELSE json_group_array(DISTINCT json_object(
		'ID', g.id,
		'Name', g.name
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
