-- First schema. IDs are 15 characters of A-Z and 2-9; fifteen A means
-- "unset" and is never stored (posts only check the form). ts and mod are
-- Unix seconds; mod drives incremental publishing.

CREATE TABLE site (
	name TEXT PRIMARY KEY NOT NULL CHECK (typeof(name) = 'text' AND length(name) >= 1),
	value TEXT NOT NULL DEFAULT ''
);

-- water_conf is the watermark placement as JSONB.
CREATE TABLE img (
	id TEXT PRIMARY KEY NOT NULL CHECK (length(id) = 15 AND id GLOB '[A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9]' AND id <> 'AAAAAAAAAAAAAAA'),
	ts INT NOT NULL DEFAULT (unixepoch()),
	mod INT NOT NULL DEFAULT (unixepoch()),
	data BLOB,
	mime TEXT,
	alt TEXT,
	x INT NOT NULL DEFAULT 0,
	y INT NOT NULL DEFAULT 0,
	thumb_var INT NOT NULL DEFAULT 0,
	water_id TEXT CHECK (water_id IS NULL OR (length(water_id) = 15 AND water_id GLOB '[A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9]' AND water_id <> 'AAAAAAAAAAAAAAA')),
	water_conf BLOB
);

CREATE TABLE av (
	id TEXT PRIMARY KEY NOT NULL CHECK (length(id) = 15 AND id GLOB '[A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9]' AND id <> 'AAAAAAAAAAAAAAA'),
	ts INT NOT NULL DEFAULT (unixepoch()),
	mod INT NOT NULL DEFAULT (unixepoch()),
	data BLOB,
	mime TEXT,
	x INT NOT NULL DEFAULT 0,
	y INT NOT NULL DEFAULT 0
);

CREATE TABLE post (
	id TEXT PRIMARY KEY NOT NULL CHECK (length(id) = 15 AND id GLOB '[A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9]'),
	ts INT NOT NULL DEFAULT (unixepoch()),
	mod INT NOT NULL DEFAULT (unixepoch()),
	pub INT,
	link TEXT,
	name TEXT UNIQUE NOT NULL CHECK (typeof(name) = 'text' AND length(name) >= 1),
	body TEXT,
	caption TEXT,
	creator TEXT,
	copyright TEXT,
	rating INT NOT NULL DEFAULT 0,
	cw TEXT,
	av_id TEXT CHECK (av_id IS NULL OR (length(av_id) = 15 AND av_id GLOB '[A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9]' AND av_id <> 'AAAAAAAAAAAAAAA')),
	img_id TEXT CHECK (img_id IS NULL OR (length(img_id) = 15 AND img_id GLOB '[A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9]' AND img_id <> 'AAAAAAAAAAAAAAA'))
);

-- A post may be listed in any number of feeds.
CREATE TABLE post_feed (
	post_id TEXT NOT NULL CHECK (length(post_id) = 15 AND post_id GLOB '[A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9]' AND post_id <> 'AAAAAAAAAAAAAAA'),
	feed_id TEXT NOT NULL CHECK (length(feed_id) = 15 AND feed_id GLOB '[A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9]' AND feed_id <> 'AAAAAAAAAAAAAAA'),
	UNIQUE (post_id, feed_id)
);

-- Items a post's text links to (dst, its table dtbl), in order of appearance.
CREATE TABLE post_link (
	post_id TEXT NOT NULL CHECK (length(post_id) = 15 AND post_id GLOB '[A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9]' AND post_id <> 'AAAAAAAAAAAAAAA'),
	dst TEXT NOT NULL CHECK (length(dst) = 15 AND dst GLOB '[A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9]' AND dst <> 'AAAAAAAAAAAAAAA'),
	dtbl TEXT NOT NULL,
	idx INT NOT NULL,
	UNIQUE (post_id, dst)
);

-- Posts whose media a post's text shows (dst is always a post).
CREATE TABLE post_show (
	post_id TEXT NOT NULL CHECK (length(post_id) = 15 AND post_id GLOB '[A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9]' AND post_id <> 'AAAAAAAAAAAAAAA'),
	dst TEXT NOT NULL CHECK (length(dst) = 15 AND dst GLOB '[A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9]' AND dst <> 'AAAAAAAAAAAAAAA'),
	idx INT NOT NULL,
	UNIQUE (post_id, dst)
);

-- The link path must be usable as a file name on any system.
CREATE TABLE file (
	id TEXT PRIMARY KEY NOT NULL CHECK (length(id) = 15 AND id GLOB '[A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9]' AND id <> 'AAAAAAAAAAAAAAA'),
	ts INT NOT NULL DEFAULT (unixepoch()),
	mod INT NOT NULL DEFAULT (unixepoch()),
	link TEXT NOT NULL CHECK (typeof(link) = 'text' AND length(link) >= 1 AND link NOT GLOB '*[<>:"\|?*]*' AND instr(link, char(0)) = 0),
	data BLOB NOT NULL
);

-- The empty default kind never passes: a kind must always be given.
CREATE TABLE track (
	id TEXT PRIMARY KEY NOT NULL CHECK (length(id) = 15 AND id GLOB '[A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9]' AND id <> 'AAAAAAAAAAAAAAA'),
	ts INT NOT NULL DEFAULT (unixepoch()),
	mod INT NOT NULL DEFAULT (unixepoch()),
	av_id TEXT NOT NULL,
	def INT NOT NULL DEFAULT 0,
	kind TEXT NOT NULL DEFAULT '' CHECK (kind IN ('captions', 'chapters', 'descriptions', 'metadata', 'subtitles')),
	lang TEXT NOT NULL DEFAULT '',
	label TEXT NOT NULL DEFAULT '',
	data BLOB NOT NULL,
	UNIQUE (av_id, lang, kind)
);

CREATE TABLE water (
	id TEXT PRIMARY KEY NOT NULL CHECK (length(id) = 15 AND id GLOB '[A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9]' AND id <> 'AAAAAAAAAAAAAAA'),
	ts INT NOT NULL DEFAULT (unixepoch()),
	mod INT NOT NULL DEFAULT (unixepoch()),
	name TEXT UNIQUE NOT NULL DEFAULT '' CHECK (typeof(name) = 'text' AND length(name) >= 1),
	img_id TEXT NOT NULL
);

CREATE TABLE feed (
	id TEXT PRIMARY KEY NOT NULL CHECK (length(id) = 15 AND id GLOB '[A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9]' AND id <> 'AAAAAAAAAAAAAAA'),
	ts INT NOT NULL DEFAULT (unixepoch()),
	mod INT NOT NULL DEFAULT (unixepoch()),
	name TEXT NOT NULL DEFAULT '' CHECK (typeof(name) = 'text' AND length(name) >= 1),
	"desc" TEXT NOT NULL DEFAULT '' CHECK (typeof("desc") = 'text' AND length("desc") >= 1),
	disp TEXT NOT NULL DEFAULT 'grid' CHECK (disp IN ('grid', 'list')),
	link TEXT,
	img_id TEXT CHECK (img_id IS NULL OR (length(img_id) = 15 AND img_id GLOB '[A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9]' AND img_id <> 'AAAAAAAAAAAAAAA'))
);

-- Every URL path the site renders: which table and row it comes from, which
-- renderer writes it (page, img, file, rss), whether the user chose the path
-- and the renderer's settings for it (JSONB, e.g. an image variant).
CREATE TABLE link (
	path TEXT PRIMARY KEY NOT NULL CHECK (typeof(path) = 'text' AND length(path) >= 1),
	tbl TEXT NOT NULL,
	rend TEXT NOT NULL,
	id TEXT NOT NULL CHECK (length(id) = 15 AND id GLOB '[A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9][A-Z2-9]' AND id <> 'AAAAAAAAAAAAAAA'),
	usr INT NOT NULL DEFAULT 0,
	meta BLOB
);

CREATE INDEX link_id ON link (id);

-- The page path to print for an item (a user-chosen one wins) and its title.
CREATE VIEW canon AS
SELECT tbl, id, path, title
FROM (
	SELECT l.tbl, l.id, l.path,
		coalesce(p.name, f.name, l.path) AS title,
		row_number() OVER (PARTITION BY l.tbl, l.id ORDER BY l.usr DESC, l.path) AS n
	FROM link l
	LEFT JOIN post p ON l.tbl = 'post' AND p.id = l.id
	LEFT JOIN feed f ON l.tbl = 'feed' AND f.id = l.id
	WHERE l.rend = 'page'
)
WHERE n = 1;

-- One row per post with its media, tracks and the ids of its feeds. Missing
-- media gives the unset ID and zeroes, missing times the current time.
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
	coalesce(a.ts, unixepoch()) AS av_ts,
	coalesce(a.mod, unixepoch()) AS av_mod,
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
	coalesce(i.ts, unixepoch()) AS img_ts,
	coalesce(i.mod, unixepoch()) AS img_mod,
	coalesce(octet_length(i.data), 0) AS img_size,
	coalesce(i.mime, '') AS img_mime,
	coalesce(i.alt, '') AS img_alt,
	coalesce(i.x, 0) AS img_x,
	coalesce(i.y, 0) AS img_y,
	coalesce(i.thumb_var, 0) AS thumb_var,
	i.water_id,
	json(i.water_conf) AS water_conf,
	CASE WHEN a.id IS NULL AND i.id IS NULL THEN (
		SELECT s.dst FROM post_show s WHERE s.post_id = p.id ORDER BY s.idx LIMIT 1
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

-- One row per feed with its image. A feed without an image shows the image
-- of its newest published post that is neither content-warned nor adult.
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

-- Any change to a row moves its mod; a post's change also moves its feeds.
CREATE TRIGGER av_mod AFTER UPDATE ON av
BEGIN
	UPDATE av SET mod = unixepoch() WHERE id = NEW.id;
END;

CREATE TRIGGER feed_mod AFTER UPDATE ON feed
BEGIN
	UPDATE feed SET mod = unixepoch() WHERE id = NEW.id;
END;

CREATE TRIGGER file_mod AFTER UPDATE ON file
BEGIN
	UPDATE file SET mod = unixepoch() WHERE id = NEW.id;
END;

CREATE TRIGGER img_mod AFTER UPDATE ON img
BEGIN
	UPDATE img SET mod = unixepoch() WHERE id = NEW.id;
END;

CREATE TRIGGER post_mod AFTER UPDATE ON post
BEGIN
	UPDATE post SET mod = unixepoch() WHERE id = NEW.id;
	UPDATE feed SET mod = unixepoch()
	WHERE id IN (SELECT feed_id FROM post_feed WHERE post_id = NEW.id);
END;

CREATE TRIGGER track_mod AFTER UPDATE ON track
BEGIN
	UPDATE track SET mod = unixepoch() WHERE id = NEW.id;
END;

CREATE TRIGGER water_mod AFTER UPDATE ON water
BEGIN
	UPDATE water SET mod = unixepoch() WHERE id = NEW.id;
END;

-- Deleting a row takes its dependent rows and its link rows with it.
CREATE TRIGGER av_del AFTER DELETE ON av
BEGIN
	DELETE FROM link WHERE id = OLD.id;
END;

CREATE TRIGGER feed_del AFTER DELETE ON feed
BEGIN
	DELETE FROM post_feed WHERE feed_id = OLD.id;
	DELETE FROM post_link WHERE dst = OLD.id;
	DELETE FROM img WHERE id = OLD.img_id;
	DELETE FROM link WHERE id = OLD.id;
END;

CREATE TRIGGER file_del AFTER DELETE ON file
BEGIN
	DELETE FROM link WHERE id = OLD.id;
END;

CREATE TRIGGER img_del AFTER DELETE ON img
BEGIN
	DELETE FROM link WHERE id = OLD.id;
END;

CREATE TRIGGER post_del AFTER DELETE ON post
BEGIN
	DELETE FROM post_feed WHERE post_id = OLD.id;
	DELETE FROM post_link WHERE post_id = OLD.id OR dst = OLD.id;
	DELETE FROM post_show WHERE post_id = OLD.id OR dst = OLD.id;
	DELETE FROM av WHERE id = OLD.av_id;
	DELETE FROM img WHERE id = OLD.img_id;
	DELETE FROM link WHERE id = OLD.id;
END;

CREATE TRIGGER track_del AFTER DELETE ON track
BEGIN
	DELETE FROM link WHERE id = OLD.id;
END;

CREATE TRIGGER water_del AFTER DELETE ON water
BEGIN
	DELETE FROM img WHERE id = OLD.img_id;
	DELETE FROM site WHERE name = 'def_watermark' AND value = OLD.id;
	UPDATE img SET water_id = NULL WHERE water_id = OLD.id;
END;
