-- Deleting an av left its tracks behind. Clear the orphans and let the av
-- delete trigger take the tracks with it from now on.

DELETE FROM track WHERE av_id NOT IN (SELECT id FROM av);

DROP TRIGGER av_del;

CREATE TRIGGER av_del AFTER DELETE ON av
BEGIN
	DELETE FROM track WHERE av_id = OLD.id;
	DELETE FROM link WHERE id = OLD.id;
END;
