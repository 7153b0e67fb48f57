-- One table for every reference from an item's text to another item, from
-- posts and feeds alike: typ 0 is a hyperlink, typ 1 shown media. It replaces
-- post_link and post_show, whose rows move over with their positions.

CREATE TABLE ref (
	src TEXT NOT NULL CHECK (length(src) = 15 AND src GLOB '[A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9]' AND src <> 'AAAAAAAAAAAAAAA'),
	stbl TEXT NOT NULL,
	typ INT NOT NULL DEFAULT 0,
	dst TEXT NOT NULL CHECK (length(dst) = 15 AND dst GLOB '[A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9]' AND dst <> 'AAAAAAAAAAAAAAA'),
	dtbl TEXT NOT NULL,
	idx INT NOT NULL,
	UNIQUE (src, typ, dst)
);

INSERT INTO ref (src, stbl, typ, dst, dtbl, idx)
SELECT post_id, 'post', 0, dst, dtbl, idx FROM post_link;

INSERT INTO ref (src, stbl, typ, dst, dtbl, idx)
SELECT post_id, 'post', 1, dst, 'post', idx FROM post_show;

DROP VIEW vpost;
DROP TRIGGER post_del;
DROP TRIGGER feed_del;
DROP TABLE post_link;
DROP TABLE post_show;

-- show_id: the first media the post's text shows.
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
	json(i.water_conf) AS water_conf,
	coalesce(p.embed ->> '$.key', '') AS embed_key,
	coalesce(p.embed ->> '$.typ', 0) AS embed_typ,
	coalesce(p.embed ->> '$.rat', 0) AS embed_ratio,
	CASE WHEN a.id IS NULL AND i.id IS NULL THEN (
		SELECT r.dst FROM ref r WHERE r.src = p.id AND r.typ = 1 ORDER BY r.idx LIMIT 1
	) END AS show_id,
	CASE WHEN count(pf.feed_id) = 0 THEN NULL
		ELSE json_group_array(DISTINCT pf.feed_id ORDER BY pf.feed_id) END AS feeds
FROM post p
LEFT JOIN av a ON a.id = p.av_id
LEFT JOIN track t ON t.av_id = a.id
LEFT JOIN img i ON i.id = p.img_id
LEFT JOIN post_feed pf ON pf.post_id = p.id
GROUP BY p.id
ORDER BY coalesce(p.pub, p.ts) DESC;

CREATE TRIGGER feed_del AFTER DELETE ON feed
BEGIN
	DELETE FROM post_feed WHERE feed_id = OLD.id;
	DELETE FROM ref WHERE src = OLD.id OR dst = OLD.id;
	DELETE FROM img WHERE id = OLD.img_id;
	DELETE FROM link WHERE id = OLD.id;
END;

CREATE TRIGGER post_del AFTER DELETE ON post
BEGIN
	DELETE FROM post_feed WHERE post_id = OLD.id;
	DELETE FROM ref WHERE src = OLD.id OR dst = OLD.id;
	DELETE FROM av WHERE id = OLD.av_id;
	DELETE FROM img WHERE id = OLD.img_id;
	DELETE FROM link WHERE id = OLD.id;
END;
