// Text tracks: caption uploads, validation, saving the set of one media,
// reading tracks back by ID and from the post view.
#include "stor/track/track.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <unistd.h>

#include "stor/errors.h"
#include "stor/track/tracks.h"
#include "testutil/db.h"
#include "testutil/testutil.h"
#include "util/input.h"

namespace stor::track {
namespace {

// Sorts before kOtherAV, which the order expected from Tracks::Sort relies on.
const ID kAV("VVVVVVVVVVVVVV2");
const ID kOtherAV("WWWWWWWWWWWWWW2");

// Runs the track's input on bytes in memory, the way uploads arrive.
util::Status Upload(Track& t, std::string_view mime, std::string bytes) {
  util::Context ctx;
  util::MemReader r(std::move(bytes));
  // The lambda holds t by reference, so the text that Input reads ends up in the caller's track.
  util::InputFunc input = [&t](util::Context& c, std::string_view m, util::Reader& rd) { return t.Input(c, m, rd); };
  return input(ctx, mime, r);
}

// The result has an ID and attributes but no text; HasData stays false until Upload succeeds. That
// is enough for validation, but not for saving it as a new track.
Track NewTrack(const ID& av, std::string lang, std::string kind, bool def = false) {
  Track t;
  t.ID = NewID();
  t.AVID = av;
  t.Lang = std::move(lang);
  t.Kind = std::move(kind);
  t.Default = def;
  // Built from t.Lang because the parameter lang has been moved from by now.
  t.Label = "Captions " + t.Lang;
  return t;
}

// Covers what the SRT conversion has to cope with: CRLF line ends, italic and bold tags, a font
// tag, a braced position override, and a bare < and & that are text rather than markup. The second
// cue starts at the very millisecond the first one ends.
const char* const kSRT =
    "1\r\n"
    "00:00:01,000 --> 00:00:02,345\r\n"
    "<i>Grüße</i> aus <b>Köln</b>\r\n"
    "Tom & Jerry <3\r\n"
    "\r\n"
    "2\r\n"
    "00:00:02,345 --> 00:00:05,006\r\n"
    "<font color=\"#00ff00\">日本語</font> テキスト\r\n"
    "\r\n"
    "3\r\n"
    "01:02:03,004 --> 01:02:04,005\r\n"
    "{\\an8}Überschrift\r\n";

// The Dialogue lines are out of time order, and the expected cues are sorted by start. Times have
// hundredths, so 0:00:01.25 is 1250 ms. Text is the last column of the Format line and may hold
// commas itself, as the first line does. In the text, \h stands for a hard space, \N for a line
// break, and braces enclose style overrides that are dropped.
const char* const kSSA =
    "[Script Info]\n"
    "ScriptType: v4.00+\n"
    "\n"
    "[Events]\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
    "Dialogue: 0,0:00:04.00,0:00:05.50,Default,,0,0,0,,Später,\\hviel später\n"
    "Dialogue: 0,0:00:00.50,0:00:01.25,Default,,0,0,0,,{\\b1}Привет{\\b0}, мир\\Nzweite Zeile\n"
    "Dialogue: 0,0:00:01.25,0:00:03.99,Default,,0,0,0,,a < b & c\n";

// One cue as a reader of our WebVTT output sees it.
struct SeenCue {
  // Milliseconds from the start of the media.
  std::int64_t start, end;
  std::string text;
  bool operator==(const SeenCue&) const = default;
};

// Lets a failed comparison print the cues readably instead of as raw bytes; gtest finds it because
// it shares the namespace of SeenCue.
std::ostream& operator<<(std::ostream& os, const SeenCue& c) {
  return os << c.start << "-" << c.end << " [" << c.text << "]";
}

// Returns the first match in PATH order, or an empty string when no folder has an executable of
// that name.
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::string p = dir + "/" + name;
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  return "";
}

// The cues of the SRT that ffmpeg writes when it reads the WebVTT file.
std::vector<SeenCue> ReadBackWithFFmpeg(const std::string& vtt) {
  std::string ffmpeg = FindProgram("ffmpeg");
  if (ffmpeg.empty()) {
    // A missing program counts as a failure, not as a skipped test. ASSERT macros cannot be used
    // in a function that returns a value, hence the recorded failure and the explicit return.
    ADD_FAILURE() << "ffmpeg not found; scripts/deps.sh installs it";
    return {};
  }
  testutil::ScratchDir dir;
  testutil::WriteFile(dir / "t.vtt", vtt);
  // Runs inside the scratch folder, so the relative name t.vtt resolves. The final dash sends the
  // SRT to standard output, and the error log level keeps the banner and progress lines out of the
  // text parsed below.
  auto run = testutil::RunProgram({ffmpeg, "-nostdin", "-v", "error", "-i", "t.vtt", "-f", "srt", "-"}, dir.path(), {});
  EXPECT_EQ(run.status, 0) << run.output;

  // Groups 1 to 4 are the start and 5 to 8 the end; the lambda below takes the index of the first
  // group. For 01:02:03,004 it computes ((1 * 60 + 2) * 60 + 3) * 1000 + 4 = 3723004.
  static const std::regex kTime(R"((\d+):(\d\d):(\d\d),(\d{3}) --> (\d+):(\d\d):(\d\d),(\d{3}))");
  auto ms = [](const std::smatch& m, int at) {
    return ((std::stoll(m[at]) * 60 + std::stoll(m[at + 1])) * 60 + std::stoll(m[at + 2])) * 1000 +
           std::stoll(m[at + 3]);
  };
  std::vector<SeenCue> cues;
  std::stringstream lines(run.output);
  // True from a time line to the next blank line. Cue numbers come while it is false and fall
  // through all branches, whereas a caption line made of digits is kept as text.
  bool in_text = false;
  for (std::string line; std::getline(lines, line);) {
    // Without this a line holding just a carriage return would not count as blank, and the cue
    // would swallow the next cue number.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::smatch m;
    if (line.empty()) {
      in_text = false;
    } else if (std::regex_match(line, m, kTime)) {
      cues.push_back({ms(m, 1), ms(m, 5), ""});
      in_text = true;
    } else if (in_text) {
      // The separator goes between lines only, so a cue's text has no leading line break.
      cues.back().text += (cues.back().text.empty() ? "" : "\n") + line;
    }
  }
  return cues;
}

TEST(TrackInput, ConvertedCaptionsReadBackInFFmpegWithTheSameCues) {
  // The expected text is what remains after both conversions: italic and bold tags survive, the
  // font tag and braced overrides are gone, and the literal < and & come back as themselves.
  // ffmpeg serves as an independent reader, so an error shared by our own writer and parser would
  // not go unseen.
  struct Case {
    const char* name;
    const char* mime;
    const char* data;
    std::vector<SeenCue> want;
  } cases[] = {
      {"SRT",
       "application/x-subrip",
       kSRT,
       {{1000, 2345, "<i>Grüße</i> aus <b>Köln</b>\nTom & Jerry <3"},
        {2345, 5006, "日本語 テキスト"},
        {3723004, 3724005, "Überschrift"}}},
      {"SSA",
       "text/x-ssa; charset=utf-8",
       kSSA,
       {{500, 1250, "Привет, мир\nzweite Zeile"}, {1250, 3990, "a < b & c"}, {4000, 5500, "Später,\u00A0viel später"}}},
  };
  // An empty database: Data can only answer with the text the track holds.
  testutil::ScratchDir dir;
  auto empty = DB::Open(dir / "empty.db").value();
  for (const auto& c : cases) {
    Track t = NewTrack(kAV, "de", "captions");
    ASSERT_TRUE(Upload(t, c.mime, c.data)) << c.name;
    ASSERT_TRUE(t.HasData());
    std::string vtt(t.Data(*empty).value());
    EXPECT_TRUE(vtt.starts_with("WEBVTT\n\n")) << vtt;
    // Size counts bytes of the converted text, not of the upload and not characters; the umlauts
    // take two bytes each.
    EXPECT_EQ(t.Size, static_cast<std::int64_t>(vtt.size()));
    EXPECT_EQ(ReadBackWithFFmpeg(vtt), c.want) << c.name << "\n" << vtt;
  }
}

TEST(TrackInput, WebVTTIsStoredByteForByte) {
  // Holds things that a parse and rewrite could easily lose: a byte order mark, text after the
  // header word, CRLF line ends, a NOTE block, cue settings and a class tag. The last hex escape
  // ends at the W because W is not a hex digit.
  std::string vtt = "\xEF\xBB\xBFWEBVTT - Kapitel\r\n\r\nNOTE ü\r\n\r\n00:01.000 --> 00:02.000 align:start\r\n<c.x>Hallo</c>\r\n";
  Track t = NewTrack(kAV, "de", "chapters");
  ASSERT_TRUE(Upload(t, "text/vtt; charset=utf-8", vtt));
  testutil::ScratchDir dir;
  auto empty = DB::Open(dir / "empty.db").value();
  EXPECT_EQ(t.Data(*empty).value(), vtt);
  EXPECT_EQ(t.Size, static_cast<std::int64_t>(vtt.size()));
}

TEST(TrackInput, RefusesUnknownTypesAndMalformedFiles) {
  // The declared type alone picks the parser: good SRT is refused as application/octet-stream, and
  // SRT sent as SSA fails in the SSA parser. Line numbers in the messages count from 1. In the
  // last row the end, 0.99 s, lies before the start, 1.00 s.
  struct Case {
    const char* mime;
    std::string data;
    const char* err;
  } cases[] = {
      {"application/ttml+xml", "<tt/>", "application/ttml+xml: media track mimetype unknown"},
      {"application/octet-stream", kSRT, "application/octet-stream: media track mimetype unknown"},
      {"", "WEBVTT\n", ": media track mimetype unknown"},
      {"text/vtt", "1\n00:00:01,000 --> 00:00:02,000\nx\n", "failed to read input WebVTT data: missing WEBVTT header"},
      {"text/vtt", "", "failed to read input WebVTT data: missing WEBVTT header"},
      {"application/x-subrip", "1\n00:00:01,000 --> 00:00:02\nx\n",
       "failed to parse input SRT data: line 2: bad time stamp `00:00:02`"},
      {"application/x-subrip", kSSA, "failed to parse input SRT data: line 1: expected a cue number or time line, found `[Script Info]`"},
      {"application/x-subrip", "\n\n", "failed to parse input SRT data: no cues found"},
      {"text/x-ssa", kSRT, "failed to parse input SSA data: no [Events] section found"},
      {"text/x-ssa", "[Events]\nFormat: Start, End, Text\nDialogue: 0:00:01.00,0:00:00.99,x\n",
       "failed to parse input SSA data: line 3: cue ends before it starts"},
  };
  for (const auto& c : cases) {
    Track t = NewTrack(kAV, "en", "captions");
    auto st = Upload(t, c.mime, c.data);
    ASSERT_FALSE(st) << c.mime << " " << c.data;
    EXPECT_EQ(st.error().text(), c.err);
    // A refused upload must leave the track as it was, with neither partial text nor a size.
    EXPECT_FALSE(t.HasData()) << c.err;
    EXPECT_EQ(t.Size, 0) << c.err;
  }
}

TEST(TracksValid, ReportsEveryViolationUnderItsField) {
  auto track = [](const char* lang, const char* kind, bool def = false, ID av = kAV) {
    Track t = NewTrack(av, lang, kind, def);
    return t;
  };
  auto kind_err = [](const std::string& k) {
    return "track kind `" + k + "` invalid; must be one of: captions, capters, descriptions, metadata, subtitles";
  };
  // Set-wide rules report once however often they are broken: two duplicate pairs give a single
  // message. Language tags are matched without regard to case, so EN-us passes, and the old code
  // iw passes too, but an underscore is refused. Kinds are case-sensitive, so Captions is refused.
  // A malformed media ID is reported just like an unset one, and the message names the track by
  // kind and language.
  struct Case {
    const char* name;
    Tracks tracks;
    std::map<std::string, std::vector<std::string>> want;
  } cases[] = {
      {"none", {}, {}},
      {"one of each kind",
       {track("en", "captions", true), track("en", "subtitles"), track("es-419", "chapters"),
        track("pt-BR", "descriptions"), track("zh-Hant-TW", "metadata")},
       {}},
      {"same kind and language twice",
       {track("en", "subtitles"), track("en", "subtitles"), track("de", "captions"), track("de", "captions")},
       {{"track.kind", {"media track must have unique kind and language"}}}},
      {"two defaults", {track("en", "captions", true), track("de", "captions", true)},
       {{"track.default", {"media can only have one default track"}}}},
      {"languages",
       {track("english", "captions"), track("", "subtitles"), track("en_us", "chapters"), track("EN-us", "metadata"),
        track("iw", "descriptions")},
       {{"track.lang",
         {"`english` is not BCP47 format (e.g. en, en-US, es, es-419): subtag `english` is well-formed but unknown",
          "`` is not BCP47 format (e.g. en, en-US, es, es-419): tag is not well-formed",
          "`en_us` is not BCP47 format (e.g. en, en-US, es, es-419): tag is not well-formed"}}}},
      {"kinds", {track("en", ""), track("de", "Captions"), track("fr", "caption")},
       {{"track.kind", {kind_err(""), kind_err("Captions"), kind_err("caption")}}}},
      {"media ID", {track("en", "captions", false, ID::Unset), track("de", "subtitles", false, ID("nope"))},
       {{"track.post_id",
         {"track captions-en has no audio/video ID set", "track subtitles-de has no audio/video ID set"}}}},
  };
  for (const auto& c : cases) {
    FieldVal fv = c.tracks.Valid();
    // The heading is present even when there are no violations, so emptiness has to be judged by
    // the collected errors.
    EXPECT_EQ(fv.Msg, "media track validation errors:");
    // Grouped by field, with the messages of one field kept in the order they were reported.
    std::map<std::string, std::vector<std::string>> got;
    fv.Errs([&](const ValErr& e) {
      got[e.Fld].push_back(e.Err.text());
      return true;
    });
    EXPECT_EQ(got, c.want) << c.name << "\n" << fv.Error();
  }

  // A given report collects the tracks' violations beside the caller's own.
  FieldVal outer("post validation errors:");
  outer.Add("post.name", "missing post name");
  // The report is moved in and handed back, so it keeps the caller's heading and entries. Two
  // identical default tracks break two rules at once, default and kind.
  FieldVal fv = Tracks{track("en", "captions", true), track("en", "captions", true)}.Valid(std::move(outer));
  EXPECT_EQ(fv.Msg, "post validation errors:");
  EXPECT_EQ(fv.Fields(), (std::vector<std::string>{"post.name", "track.default", "track.kind"}));
}

class TrackDBTest : public ::testing::Test {
 protected:
  void SetUp() override { db_ = testutil::MigratedDB(dir_); }

  // The media ID is passed apart from the tracks because an empty set has none to take it from. On
  // a refusal Commit is not reached, so the stored set stays as it was.
  util::Status Save(const Tracks& ts, const ID& av = kAV) {
    auto tx = db_->Begin();
    if (!tx) return util::Fail(tx.error());
    auto st = ts.Save(*tx, av);
    if (!st) return st;
    return tx->Commit();
  }
  // "lang kind data" of the stored tracks of av, ordered by lang and kind.
  std::vector<std::string> Stored(const ID& av = kAV) {
    // Queries the table directly, so the checks do not depend on the fetching code under test. The
    // ORDER BY makes the result independent of the order of saving.
    std::vector<std::string> out;
    auto rows = db_->Query("SELECT lang, kind, data, def, label FROM track WHERE av_id = ? ORDER BY lang, kind", {av});
    EXPECT_TRUE(rows);
    while (rows->Next()) {
      std::string lang, kind, data, label;
      bool def = false;
      EXPECT_TRUE(rows->Scan(lang, kind, data, def, label));
      // For example: en captions default Captions en, then a bar and the text. The word default
      // appears only when the flag is set.
      out.push_back(lang + " " + kind + (def ? " default " : " ") + label + " | " + data);
    }
    return out;
  }
  static std::string VTT(const std::string& text) { return "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n" + text + "\n"; }
  // Takes the track by value and returns the filled copy. The ID stays the same, so passing a
  // fetched track gives new text to an existing row.
  static Track WithText(Track t, const std::string& text) {
    EXPECT_TRUE(Upload(t, "text/vtt", VTT(text)));
    return t;
  }

  testutil::ScratchDir dir_;
  std::unique_ptr<DB> db_;
};

TEST_F(TrackDBTest, SaveInsertsKeepsUpdatesAndDeletesTheSet) {
  Track en = WithText(NewTrack(kAV, "en", "captions", true), "hello");
  Track de = WithText(NewTrack(kAV, "de", "captions"), "hallo");
  Track other = WithText(NewTrack(kOtherAV, "en", "captions"), "other media");
  ASSERT_TRUE(Save({en, de}));
  ASSERT_TRUE(Save({other}, kOtherAV));
  EXPECT_EQ(Stored(), (std::vector<std::string>{"de captions Captions de | " + VTT("hallo"),
                                                "en captions default Captions en | " + VTT("hello")}));

  // A new set: de is gone, en kept as fetched (no text: its text stays) but
  // relabelled, es is new.
  Track en_again = FetchByID(*db_, en.ID).value();
  EXPECT_FALSE(en_again.HasData());
  en_again.Label = "English";
  // The default moves to es in the same call; leaving it set on both would break the rule of one
  // default per media.
  en_again.Default = false;
  Track es = WithText(NewTrack(kAV, "es-419", "subtitles", true), "hola");
  ASSERT_TRUE(Save({es, en_again}));
  EXPECT_EQ(Stored(), (std::vector<std::string>{"en captions English | " + VTT("hello"),
                                                "es-419 subtitles default Captions es-419 | " + VTT("hola")}));

  // Kept with new text: the text is replaced.
  Track es_new = WithText(FetchByID(*db_, es.ID).value(), "¡hola!");
  ASSERT_TRUE(Save({es_new, en_again}));
  // Index 1 because en sorts before es-419.
  EXPECT_EQ(Stored()[1], "es-419 subtitles default Captions es-419 | " + VTT("¡hola!"));

  // The empty set removes every track of this media and no other.
  ASSERT_TRUE(Save({}));
  EXPECT_TRUE(Stored().empty());
  EXPECT_EQ(Stored(kOtherAV).size(), 1u);
}

TEST_F(TrackDBTest, SaveRefusesInvalidSetsAndNewTracksWithoutText) {
  Track en = WithText(NewTrack(kAV, "en", "captions"), "one");
  ASSERT_TRUE(Save({en}));

  // A second en captions track (new or not) breaks the unique kind and
  // language rule before anything is written.
  Track dup = WithText(NewTrack(kAV, "en", "captions"), "two");
  // en is stored already and dup has an ID of its own, so the clash is between language and kind,
  // not between IDs.
  auto st = Save({en, dup});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().code(), util::Code::Validation);
  ASSERT_NE(AsFieldVal(st.error()), nullptr);
  EXPECT_EQ(AsFieldVal(st.error())->Fields(), std::vector<std::string>{"track.kind"});
  EXPECT_EQ(st.error().text(), "media track validation errors:\n\t[track.kind]: media track must have unique kind and language\n");
  // Still the text of the first save, so the refused set replaced nothing.
  EXPECT_EQ(Stored(), std::vector<std::string>{"en captions Captions en | " + VTT("one")});

  // The same language and kind on another media is fine.
  ASSERT_TRUE(Save({WithText(NewTrack(kOtherAV, "en", "captions"), "x")}, kOtherAV));

  // A new track must bring its text; the transaction is then rolled back.
  st = Save({en, NewTrack(kAV, "de", "subtitles")});
  ASSERT_FALSE(st);
  // Validation does not look at the text, so this set passes it and fails only when the new row is
  // to be created. The error is therefore ErrMissingInput and not a field report.
  EXPECT_TRUE(util::Is(st.error(), ErrMissingInput));
  EXPECT_EQ(st.error().text(), "track create: missing input data");
  EXPECT_EQ(Stored().size(), 1u);
}

TEST_F(TrackDBTest, FetchByIDDataIsNewAndDelete) {
  Track en = WithText(NewTrack(kAV, "pt-BR", "captions", true), "olá");
  // A track is new as long as the database has no row with its ID; having text in memory makes no
  // difference.
  EXPECT_TRUE(en.IsNew(*db_).value());
  ASSERT_TRUE(Save({en}));
  EXPECT_FALSE(en.IsNew(*db_).value());

  Track got = FetchByID(*db_, en.ID).value();
  EXPECT_EQ(got.ID, en.ID);
  EXPECT_EQ(got.AVID, kAV);
  EXPECT_EQ(got.Lang, "pt-BR");
  EXPECT_EQ(got.Kind, "captions");
  EXPECT_TRUE(got.Default);
  EXPECT_EQ(got.Label, "Captions pt-BR");
  EXPECT_EQ(got.Size, static_cast<std::int64_t>(VTT("olá").size()));
  EXPECT_TRUE(got.Create.IsSet());
  EXPECT_TRUE(got.Mod.IsSet());
  // Media ID, language and kind joined by dashes; Sort orders by this name as well.
  EXPECT_EQ(got.Title(), "VVVVVVVVVVVVVV2-pt-BR-captions.vtt");
  EXPECT_EQ(got.MimeType(), "text/vtt; charset=utf-8");
  EXPECT_EQ(got.Table(), "track");
  EXPECT_TRUE(got.ModTime().Equal(got.Mod));
  EXPECT_FALSE(got.HasData());
  // FetchByID leaves the text out. The first call to Data loads it from the database and keeps it
  // in the track, which is why it can still answer after the row is deleted below.
  EXPECT_EQ(got.Data(*db_).value(), VTT("olá"));
  EXPECT_TRUE(got.HasData());

  ASSERT_TRUE(got.Delete(*db_));
  ASSERT_TRUE(got.Delete(*db_)) << "deleting what is gone is no error";
  EXPECT_EQ(got.Data(*db_).value(), VTT("olá")) << "a loaded text is kept";

  auto missing = FetchByID(*db_, en.ID);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(util::Is(missing.error(), ErrNotFound));
  EXPECT_EQ(missing.error().text(), "track id " + en.ID.String() + ": track: not found");
  // Has an ID but no text, so Data must ask the database and reports that the row is gone.
  Track unloaded;
  unloaded.ID = en.ID;
  auto no_data = unloaded.Data(*db_);
  ASSERT_FALSE(no_data);
  EXPECT_TRUE(util::Is(no_data.error(), ErrNotFound));
  EXPECT_EQ(no_data.error().text(), "track " + en.ID.String() + ": not found");
}

TEST_F(TrackDBTest, FromJSONReadsThePostView) {
  const std::string post = "PPPPPPPPPPPPPP2";
  ASSERT_TRUE(db_->Exec("INSERT INTO av (id, mime) VALUES (?, 'video/mp4')", {kAV}));
  ASSERT_TRUE(db_->Exec("INSERT INTO post (id, name, av_id) VALUES (?, 'p', ?)", {post, kAV}));
  // Two tags on the post matter: a view that joined tags and tracks carelessly would list the four
  // tracks 4 * 2 = 8 times.
  ASSERT_TRUE(db_->Exec("INSERT INTO tag (id, name) VALUES ('TTTTTTTTTTTTTT2', 'a'), ('TTTTTTTTTTTTTT3', 'b')"));
  ASSERT_TRUE(db_->Exec("INSERT INTO post_tag (post_id, tag_id) VALUES (?, 'TTTTTTTTTTTTTT2'), (?, 'TTTTTTTTTTTTTT3')",
                        {post, post}));

  // An optional, because the column is NULL for a post whose media has no tracks.
  std::optional<std::string> none;
  ASSERT_TRUE(db_->QueryRow("SELECT tracks FROM vpost WHERE id = ?", {post}).Scan(none));
  EXPECT_FALSE(none) << "no tracks gives NULL";

  Track de = WithText(NewTrack(kAV, "de", "subtitles"), "de");
  Track en = WithText(NewTrack(kAV, "en", "subtitles"), "en");
  Track es = WithText(NewTrack(kAV, "es", "captions", true), "es, longer");
  Track ec = WithText(NewTrack(kAV, "en", "captions"), "ec");
  ASSERT_TRUE(Save({de, en, es, ec}));

  std::string json;
  ASSERT_TRUE(db_->QueryRow("SELECT tracks FROM vpost WHERE id = ?", {post}).Scan(json));
  auto got = FromJSON(json);
  ASSERT_TRUE(got) << got.error().text();
  ASSERT_EQ(got->size(), 4u) << "tags must not repeat tracks: " << json;
  // Default first, then by language, then by kind.
  std::vector<std::string> order;
  for (const Track& t : *got) order.push_back(t.Lang + "-" + t.Kind);
  // es would come last by language and leads only because it is the default.
  EXPECT_EQ(order, (std::vector<std::string>{"es-captions", "de-subtitles", "en-captions", "en-subtitles"}));

  Track stored = FetchByID(*db_, es.ID).value();
  const Track& first = got->front();
  EXPECT_EQ(first.ID, es.ID);
  EXPECT_EQ(first.AVID, kAV);
  EXPECT_TRUE(first.Default);
  EXPECT_FALSE((*got)[1].Default);
  EXPECT_EQ(first.Label, "Captions es");
  EXPECT_EQ(first.Size, static_cast<std::int64_t>(VTT("es, longer").size()));
  EXPECT_TRUE(first.Create.Equal(stored.Create));
  EXPECT_TRUE(first.Mod.Equal(stored.Mod));
  // The view carries the size but not the text, so the text still has to be loaded through Data.
  EXPECT_FALSE(first.HasData());
}

TEST(TracksFromJSON, AcceptsAnyKeyCaseAndRejectsWrongShapes) {
  // Keys match in any mix of cases. ts fills Create and mod fills Mod, both as Unix seconds; a
  // null label becomes an empty string, and an unknown key is skipped whatever its value.
  auto got = FromJSON(R"([{"ID":"AAAAAAAAAAAAAAB","Ts":5,"MOD":6,"Av_Id":"AAAAAAAAAAAAAAC","Def":true,)"
                      R"("kind":"captions","lang":"en","label":null,"size":7,"extra":[1]}])");
  ASSERT_TRUE(got) << got.error().text();
  ASSERT_EQ(got->size(), 1u);
  const Track& t = got->front();
  EXPECT_EQ(t.ID.String(), "AAAAAAAAAAAAAAB");
  EXPECT_EQ(t.Create.Unix(), 5);
  EXPECT_EQ(t.Mod.Unix(), 6);
  EXPECT_EQ(t.AVID.String(), "AAAAAAAAAAAAAAC");
  EXPECT_TRUE(t.Default);
  EXPECT_EQ(t.Label, "");
  EXPECT_EQ(t.Size, 7);

  EXPECT_TRUE(FromJSON("null").value().empty());
  EXPECT_TRUE(FromJSON("[]").value().empty());

  // Shapes are checked from the outside in: the array, then its elements, then the type of a
  // field. Values are not converted, so 1 is no boolean, a quoted 5 is no integer and neither is
  // 1.5.
  struct Case {
    const char* json;
    const char* cause;
  } cases[] = {
      {R"({"id":"x"})", "want an array, got object"},
      {R"([1])", "want a track object, got number"},
      {R"([{"def":1}])", "track field `def`: want a boolean, got number"},
      {R"([{"ts":"5"}])", "track field `ts`: want an integer, got string"},
      {R"([{"size":1.5}])", "track field `size`: want an integer, got number"},
      {R"([{"lang":5}])", "track field `lang`: want a string, got number"},
  };
  for (const auto& c : cases) {
    auto bad = FromJSON(c.json);
    ASSERT_FALSE(bad) << c.json;
    EXPECT_EQ(bad.error().text(), std::string("error parsing audio/video tracks from JSON: ") + c.cause);
  }
  // For broken syntax just the prefix is compared, as the rest of the message is the parser's own
  // wording. An empty string is an error too, unlike null.
  auto broken = FromJSON("[{");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().text().starts_with("error parsing audio/video tracks from JSON: ")) << broken.error().text();
  EXPECT_FALSE(FromJSON(""));
}

TEST(Tracks, SortOrdersByFileName) {
  Tracks ts = {NewTrack(kOtherAV, "en", "captions"), NewTrack(kAV, "pt-BR", "captions"),
               NewTrack(kAV, "pt", "subtitles"), NewTrack(kAV, "en", "subtitles"), NewTrack(kAV, "en", "captions")};
  EXPECT_EQ(ts.Len(), 5u);
  // Less and Swap take positions, not tracks. Position 1 belongs to kAV and position 0 to
  // kOtherAV, so 1 sorts first although its language, pt-BR, comes after en.
  EXPECT_TRUE(ts.Less(1, 0));
  EXPECT_FALSE(ts.Less(0, 1));
  ts.Swap(0, 1);
  EXPECT_EQ(ts[0].Lang, "pt-BR");
  ts.Sort();
  std::vector<std::string> names;
  for (const Track& t : ts) names.push_back(t.Title());
  // Byte order: upper case before lower case, so pt-BR-... before pt-subtitles.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "VVVVVVVVVVVVVV2-en-captions.vtt", "VVVVVVVVVVVVVV2-en-subtitles.vtt",
                       "VVVVVVVVVVVVVV2-pt-BR-captions.vtt", "VVVVVVVVVVVVVV2-pt-subtitles.vtt",
                       "WWWWWWWWWWWWWW2-en-captions.vtt"}));
}

TEST(Track, LogGroupHoldsTheItemAndTrackAttributes) {
  Track t = NewTrack(kAV, "da", "subtitles", true);
  // Set by hand, since no upload has filled it.
  t.Size = 42;
  std::string line = util::log::FormatLine("T", util::log::Level::Info, "m", {t.LogGrp()});
  // Attributes are looked up one at a time, so their order in the line is left open. The label is
  // quoted because it contains a space.
  for (const std::string& want :
       {"track.id=" + t.ID.String(), std::string("track.table=track"), std::string("track.name=VVVVVVVVVVVVVV2-da-subtitles.vtt"),
        std::string("track.av_id=VVVVVVVVVVVVVV2"), std::string("track.lang=da"), std::string("track.kind=subtitles"),
        std::string("track.default=true"), std::string("track.size=42"), std::string("track.label=\"Captions da\"")}) {
    EXPECT_NE(line.find(want), std::string::npos) << want << " in " << line;
  }
}

}  // namespace
}  // namespace stor::track
