/*
 * Runs the same reads and seeks on MemReader and FileReader through the Reader interface, with a
 * bool parameter choosing the kind. Read, Seek and ReadAll share one position in the reader, so
 * the order of the steps matters. Failure to open is tested for FileReader alone.
 */
#include "util/reader.h"

#include <gtest/gtest.h>

#include <memory>

#include "testutil/testutil.h"

namespace util {
namespace {

// Both kinds of reader must behave the same over the same bytes.
class ReaderTest : public ::testing::TestWithParam<bool> {
 protected:
  // A true parameter writes the bytes to a scratch file and opens that; false reads them from
  // memory.
  std::unique_ptr<Reader> Make(const std::string& bytes) {
    if (!GetParam()) return std::make_unique<MemReader>(bytes);
    testutil::WriteFile(dir_ / "f", bytes);
    auto r = FileReader::Open(dir_ / "f");
    EXPECT_TRUE(r) << r.error().text();
    return std::make_unique<FileReader>(std::move(*r));
  }
  testutil::ScratchDir dir_;
};

TEST_P(ReaderTest, ReadsSeeksAndReportsSize) {
  std::string bytes = "0123456789";
  // The explicit length keeps the zero byte, where a C string would end.
  bytes += std::string("\0\xff", 2);
  auto r = Make(bytes);
  EXPECT_EQ(r->Size(), 12);

  char buf[4];
  EXPECT_EQ(r->Read(buf).value(), 4u);
  EXPECT_EQ(std::string(buf, 4), "0123");
  // Four bytes are read, so two more lead to 6, and ReadAll goes on from there rather than from
  // the start.
  EXPECT_EQ(r->Seek(2, Reader::Whence::Cur).value(), 6);
  EXPECT_EQ(ReadAll(*r).value(), std::string("6789\0\xff", 6));
  EXPECT_EQ(r->Read(buf).value(), 0u) << "at the end";

  // The size is 12, so three before the end is 9.
  EXPECT_EQ(r->Seek(-3, Reader::Whence::End).value(), 9);
  EXPECT_EQ(ReadAll(*r).value(), std::string("9\0\xff", 3));
  EXPECT_EQ(r->Seek(0, Reader::Whence::Set).value(), 0);
  EXPECT_EQ(ReadAll(*r).value(), bytes);

  EXPECT_EQ(r->Seek(20, Reader::Whence::Set).value(), 20) << "past the end is allowed";
  EXPECT_EQ(r->Read(buf).value(), 0u);
  // A target before the start is refused: -1 here, and 12 - 13 = -1 below.
  EXPECT_FALSE(r->Seek(-1, Reader::Whence::Set));
  EXPECT_FALSE(r->Seek(-13, Reader::Whence::End));
}

TEST_P(ReaderTest, ReadsLargeContentWhole) {
  std::string bytes(300'000, 'x');
  // Varying every seventh byte helps to show blocks that come back in the wrong order.
  for (size_t i = 0; i < bytes.size(); i += 7) bytes[i] = static_cast<char>(i % 251);
  auto r = Make(bytes);
  EXPECT_EQ(ReadAll(*r).value(), bytes);
}

INSTANTIATE_TEST_SUITE_P(MemAndFile, ReaderTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "File" : "Mem"; });

TEST(FileReader, OpenFailureNamesThePath) {
  testutil::ScratchDir dir;
  auto r = FileReader::Open(dir / "missing");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "open " + (dir / "missing") + ": No such file or directory");
}

}  // namespace
}  // namespace util
