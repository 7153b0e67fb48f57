-- A post's page links to its feeds, so vpost lists each feed's id, link and
-- name instead of the bare ids.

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
	CASE WHEN count(f.id) = 0 THEN NULL ELSE json_group_array(DISTINCT json_object(
		'ID', f.id,
		'Link', coalesce(f.link, ''),
		'Name', f.name
	) ORDER BY f.name, f.id) END AS feeds
FROM post p
LEFT JOIN av a ON a.id = p.av_id
LEFT JOIN track t ON t.av_id = a.id
LEFT JOIN img i ON i.id = p.img_id
LEFT JOIN post_feed pf ON pf.post_id = p.id
LEFT JOIN feed f ON f.id = pf.feed_id
GROUP BY p.id
ORDER BY coalesce(p.pub, p.ts) DESC;
