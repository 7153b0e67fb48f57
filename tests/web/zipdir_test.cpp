// Zip archives of a folder tree, read back with the zip library.
#include "web/zipdir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "testutil/disk.h"
#include "testutil/testutil.h"

namespace web {
namespace {

// One archive entry as read back. The method is kept so that a test can also check how the entry
// was compressed.
struct Entry {
  std::string name;
  std::string bytes;
  zip_int32_t method;
  // Lets whole lists be compared in one check, which covers the order of the entries as well.
  bool operator==(const Entry&) const = default;
};

// Every entry of the archive at path in archive order; fails the test when
// the archive does not open or an entry does not read back.
std::vector<Entry> ReadZip(const std::string& path) {
  std::vector<Entry> out;
  int err = 0;
  // The consistency flag makes the library check the archive's structure more strictly on opening,
  // so a damaged archive fails here.
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  EXPECT_NE(za, nullptr) << "zip error " << err;
  // The check above does not end the function, so it must return before the null archive is used.
  if (za == nullptr) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    EXPECT_EQ(zip_stat_index(za, i, 0, &st), 0);
    // The size is that of the uncompressed content, so one read has to fill the buffer exactly.
    std::string bytes(st.size, '\0');
    zip_file_t* f = zip_fopen_index(za, i, 0);
    EXPECT_NE(f, nullptr);
    if (f == nullptr) continue;
    EXPECT_EQ(zip_fread(f, bytes.data(), bytes.size()), static_cast<zip_int64_t>(bytes.size()));
    zip_fclose(f);
    // The name belongs to the open archive; it is copied into the entry before zip_close makes it
    // invalid.
    out.push_back({st.name, bytes, st.comp_method});
  }
  zip_close(za);
  return out;
}

class ZipWriterTest : public ::testing::Test {
 protected:
  // Files go below tree while the archives are written beside it, so the walk does not come across
  // its own output.
  void Write(const std::string& rel, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(dir_ / ("tree/" + rel)).parent_path());
    testutil::WriteFile(dir_ / ("tree/" + rel), bytes);
  }
  testutil::ScratchDir dir_;
};

TEST_F(ZipWriterTest, RegularFilesInLexicalWalkOrder) {
  const std::string page(20000, 'x');  // compresses well
  Write("index.html", "<p>home</p>");
  Write("-/X/index.html", page);
  Write("a/b.txt", "b");
  Write("a.txt", "a");
  Write("empty/.keep", "");
  std::filesystem::create_directories(dir_ / "tree/nothing/here");
  // Neither links nor pipes reach the archive.
  testutil::WriteFile(dir_ / "secret.txt", "outside");
  std::filesystem::create_symlink(dir_ / "secret.txt", dir_ / "tree/link.txt");
  // This link leads back to the folder that holds the tree, so a walk that followed it would go
  // round in circles.
  std::filesystem::create_directory_symlink(dir_.path(), dir_ / "tree/up");
  // Opening a pipe for reading normally waits for a writer, so a walk that tried to copy it would
  // hang.
  ASSERT_EQ(::mkfifo((dir_ / "tree/pipe").c_str(), 0600), 0);

  auto zw = ZipWriter::Create(dir_ / "out.zip");
  ASSERT_TRUE(zw) << zw.error().text();
  ASSERT_TRUE(zw->AddDir(dir_ / "tree", "www"));
  auto closed = zw->Close();
  ASSERT_TRUE(closed) << closed.error().text();

  // Names are sorted folder by folder, not as whole paths: the folder a comes before a.txt, though
  // a plain sort of the paths would put www/a.txt first, since a dot sorts before a slash. The
  // empty folders have no entry, while the empty file does.
  const std::vector<Entry> want = {
      {"www/-/X/index.html", page, ZIP_CM_DEFLATE},
      {"www/a/b.txt", "b", ZIP_CM_DEFLATE},
      {"www/a.txt", "a", ZIP_CM_DEFLATE},
      {"www/empty/.keep", "", ZIP_CM_DEFLATE},
      {"www/index.html", "<p>home</p>", ZIP_CM_DEFLATE},
  };
  EXPECT_EQ(ReadZip(dir_ / "out.zip"), want);
  struct stat st{};
  ASSERT_EQ(::stat((dir_ / "out.zip").c_str(), &st), 0);
  EXPECT_LT(st.st_size, 20000) << "entries are compressed";
}

TEST_F(ZipWriterTest, EmptyTreeGivesAnEmptyArchive) {
  std::filesystem::create_directories(dir_ / "tree/sub");
  auto zw = ZipWriter::Create(dir_ / "out.zip");
  ASSERT_TRUE(zw);
  ASSERT_TRUE(zw->AddDir(dir_ / "tree", "www"));
  ASSERT_TRUE(zw->Close());
  // An archive without entries consists of the end record alone, which takes 22 bytes when it has
  // no comment.
  EXPECT_EQ(testutil::ReadFile(dir_ / "out.zip").size(), 22u);
  EXPECT_TRUE(ReadZip(dir_ / "out.zip").empty());
}

TEST_F(ZipWriterTest, Failures) {
  auto missing = ZipWriter::Create(dir_ / "no/such/out.zip");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "open " + (dir_ / "no/such/out.zip") + ": No such file or directory");

  auto zw = ZipWriter::Create(dir_ / "out.zip");
  ASSERT_TRUE(zw);
  // A folder that cannot be opened fails at once, and the writer stays usable: the next tree is
  // added to the same one.
  auto walk = zw->AddDir(dir_ / "gone", "www");
  ASSERT_FALSE(walk);
  EXPECT_EQ(walk.error().text(), "open " + (dir_ / "gone") + ": No such file or directory");

  // A file that disappears between the walk and the copy names itself.
  Write("late.txt", "soon gone");
  ASSERT_TRUE(zw->AddDir(dir_ / "tree", "www"));
  std::filesystem::remove(dir_ / "tree/late.txt");
  // AddDir has accepted the file, but its content is read during Close, so the loss shows up here.
  auto closed = zw->Close();
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().text(), "opening file (" + (dir_ / "tree/late.txt") + "): open " + (dir_ / "tree/late.txt") +
                                       ": No such file or directory");
}

// An archive that does not fit fails its Close and leaves no file of its
// own beside the one it was given.
TEST_F(ZipWriterTest, AFullDiskLeavesOnlyTheArchivesFile) {
  std::string noise(1 << 20, '\0');
  std::uint32_t x = 2463534242u;
  for (char& c : noise) {  // does not compress
    // A xorshift generator with a fixed seed gives the same bytes on each run. The seed must not
    // be zero, or the state would stay zero.
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  Write("big.bin", noise);
  // The disk holds 262144 bytes and the noise takes 1048576, four times as much, so the archive
  // cannot fit.
  testutil::SmallDisk disk(256 * 1024);
  ASSERT_EQ(disk.error(), "");

  auto zw = ZipWriter::Create(disk / "www.zip");
  ASSERT_TRUE(zw) << zw.error().text();
  ASSERT_TRUE(zw->AddDir(dir_ / "tree", "www"));
  // Creating the archive and adding the tree succeed on the small disk; the lack of space shows
  // when Close writes the content.
  auto closed = zw->Close();
  ASSERT_FALSE(closed);
  EXPECT_EQ(disk.Contents(), std::vector<std::string>{"www.zip"});
}

}  // namespace
}  // namespace web
