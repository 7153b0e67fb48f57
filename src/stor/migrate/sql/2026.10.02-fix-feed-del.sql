-- Deleting a feed left its posts pointing at it. Clear their feed_id in the
-- delete trigger, and clear the ones already left dangling.

UPDATE post SET feed_id = NULL
WHERE feed_id IS NOT NULL AND feed_id NOT IN (SELECT id FROM feed);

DROP TRIGGER feed_del;

CREATE TRIGGER feed_del AFTER DELETE ON feed
BEGIN
	DELETE FROM ref WHERE src = OLD.id OR dst = OLD.id;
	DELETE FROM img WHERE id = OLD.img_id;
	UPDATE post SET feed_id = NULL WHERE feed_id = OLD.id;
	DELETE FROM link WHERE id = OLD.id;
END;
