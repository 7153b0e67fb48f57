-- Each feed chooses how many posts its RSS document holds.

ALTER TABLE feed ADD COLUMN rss_lim INT NOT NULL DEFAULT 25;

DROP VIEW vfeed;

CREATE VIEW vfeed AS
SELECT
	f.id,
	f.ts,
	f.mod,
	f.name,
	f."desc",
	f.disp,
	f.rss_lim,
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
