-- water_incl = 1 marks an image that already carries its watermark, so the
-- console stops warning that one is missing.

ALTER TABLE img ADD COLUMN water_incl INT NOT NULL DEFAULT 0;

DROP VIEW vpost;
DROP VIEW vfeed;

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
	CASE WHEN count(pf.feed_id) = 0 THEN NULL
		ELSE json_group_array(DISTINCT pf.feed_id ORDER BY pf.feed_id) END AS feeds
FROM post p
LEFT JOIN av a ON a.id = p.av_id
LEFT JOIN track t ON t.av_id = a.id
LEFT JOIN img i ON i.id = p.img_id
LEFT JOIN post_feed pf ON pf.post_id = p.id
GROUP BY p.id
ORDER BY coalesce(p.pub, p.ts) DESC;

CREATE VIEW vfeed AS
SELECT
	f.id,
	f.ts,
	f.mod,
	f.name,
	f."desc",
	f.disp,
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
		FROM post_feed pf
		JOIN post p ON p.id = pf.post_id
		JOIN img pi ON pi.id = p.img_id
		WHERE pf.feed_id = f.id AND p.pub IS NOT NULL
			AND coalesce(p.cw, '') = '' AND p.rating < 64
		ORDER BY p.pub DESC
		LIMIT 1
	) END AS show_id
FROM feed f
LEFT JOIN img i ON i.id = f.img_id
GROUP BY f.id
ORDER BY f.name;
