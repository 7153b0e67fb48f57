-- A post belongs to at most one feed, so its pages can offer first, previous,
-- next and last controls within that feed. post.feed_id replaces post_feed;
-- a post listed in several feeds keeps one of them. Feeds choose whether
-- their post pages show the controls (ctrls) and their page teasers (tease).

DROP TRIGGER post_mod;
DROP TRIGGER post_del;
DROP TRIGGER feed_del;
DROP VIEW vpost;
DROP VIEW vfeed;

ALTER TABLE post ADD COLUMN feed_id;

UPDATE post SET feed_id = pf.feed_id
FROM (
	SELECT pf.post_id, min(pf.feed_id) AS feed_id
	FROM post_feed pf
	JOIN feed f ON f.id = pf.feed_id
	GROUP BY pf.post_id
) AS pf
WHERE post.id = pf.post_id;

DROP TABLE post_feed;

ALTER TABLE feed ADD COLUMN ctrls INT NOT NULL DEFAULT 1;
ALTER TABLE feed ADD COLUMN tease INT NOT NULL DEFAULT 1;

CREATE TRIGGER post_mod AFTER UPDATE ON post
BEGIN
	UPDATE post SET mod = unixepoch() WHERE id = NEW.id;
	UPDATE feed SET mod = unixepoch() WHERE id = NEW.feed_id;
END;

CREATE TRIGGER post_del AFTER DELETE ON post
BEGIN
	DELETE FROM ref WHERE src = OLD.id OR dst = OLD.id;
	DELETE FROM av WHERE id = OLD.av_id;
	DELETE FROM img WHERE id = OLD.img_id;
	DELETE FROM link WHERE id = OLD.id;
END;

CREATE TRIGGER feed_del AFTER DELETE ON feed
BEGIN
	DELETE FROM ref WHERE src = OLD.id OR dst = OLD.id;
	DELETE FROM img WHERE id = OLD.img_id;
	DELETE FROM link WHERE id = OLD.id;
END;

CREATE VIEW vfeed AS
SELECT
	f.id,
	f.ts,
	f.mod,
	f.name,
	f."desc",
	f.disp,
	f.rss_lim,
	f.ctrls,
	f.tease,
	coalesce(f.link, '') AS link,
	coalesce(i.id, 'AAAAAAAAAAAAAAA') AS img_id,
	coalesce(i.ts, unixepoch()) AS img_ts,
	coalesce(i.mod, unixepoch()) AS img_mod,
	coalesce(octet_length(i.data), 0) AS img_size,
	coalesce(i.mime, '') AS img_mime,
	coalesce(i.alt, '') AS img_alt,
	coalesce(i.x, 0) AS img_x,
	coalesce(i.y, 0) AS img_y,
	coalesce(i.thumb_var, 0) AS thumb_var,
	i.water_id,
	coalesce(i.water_incl, 0) AS water_incl,
	json(i.water_conf) AS water_conf,
	CASE WHEN i.id IS NULL THEN (
		SELECT p.img_id
		FROM post p
		JOIN img pi ON pi.id = p.img_id
		WHERE p.feed_id = f.id AND p.pub IS NOT NULL
			AND coalesce(p.cw, '') = '' AND p.rating < 64
		ORDER BY p.pub DESC
		LIMIT 1
	) END AS show_id
FROM feed f
LEFT JOIN img i ON i.id = f.img_id
GROUP BY f.id
ORDER BY f.name;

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
	) END AS feed
FROM post p
LEFT JOIN av a ON a.id = p.av_id
LEFT JOIN track t ON t.av_id = a.id
LEFT JOIN img i ON i.id = p.img_id
LEFT JOIN feed f ON f.id = p.feed_id
GROUP BY p.id
ORDER BY coalesce(p.pub, p.ts) DESC;
