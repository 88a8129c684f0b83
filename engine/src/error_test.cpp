/*
 * Pins the exact texts of Error, IoError and DiskPointer, along with the error kinds and codes
 * behind them. Tables pair a constructed value with its expected output, so a change of wording,
 * escaping or number format shows up as a failed comparison. The system messages and numbers are
 * those of Linux.
 */
#include "kovra/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace kovra {
namespace {

// One error with both of its renderings: display is compared with to_string, debug with
// debug_string.
struct TextCase {
  Error error;
  const char* display;
  const char* debug;
};

TEST(Error, DisplayAndDebugTexts) {
  // The name with bytes 255 and 0 is built with an explicit length of 2, because a plain C string
  // would end at the zero byte. The empty name checks that the list prints as [] with nothing
  // inside. I/O errors come in two debug shapes: Os with a code for system errors, Custom for
  // those the engine raises itself.
  const TextCase cases[] = {
      {Error::collection_not_found("ta"), "Collection [116, 97] does not exist",
       "CollectionNotFound([116, 97])"},
      {Error::collection_not_found(std::string_view("\xff\x00", 2)),
       "Collection [255, 0] does not exist", "CollectionNotFound([255, 0])"},
      {Error::collection_not_found(""), "Collection [] does not exist", "CollectionNotFound([])"},
      {Error::unsupported("segment_size should be <= 16mb"),
       "Unsupported: segment_size should be <= 16mb",
       "Unsupported(\"segment_size should be <= 16mb\")"},
      {Error::reportable_bug("failed to retrieve META page which should always be present"),
       "Unexpected bug has happened: failed to retrieve META page which should always be present. "
       "PLEASE REPORT THIS BUG!",
       "ReportableBug(\"failed to retrieve META page which should always be present\")"},
      {Error::corruption(), "Read corrupted data at file offset None backtrace ()",
       "Corruption { at: None, bt: () }"},
      {Error::corruption(DiskPointer::new_blob(0, 7)),
       "Read corrupted data at file offset Some(Blob(0, 7)) backtrace ()",
       "Corruption { at: Some(Blob(0, 7)), bt: () }"},
      {Error::corruption(DiskPointer::new_inline(524308)),
       "Read corrupted data at file offset Some(Inline(524308)) backtrace ()",
       "Corruption { at: Some(Inline(524308)), bt: () }"},
      {Error(IoError::from_os(ENOSPC)), "IO error: No space left on device (os error 28)",
       "Io(Os { code: 28, kind: StorageFull, message: \"No space left on device\" })"},
      {Error(IoError::unexpected_eof()), "IO error: failed to fill whole buffer",
       "Io(Custom { kind: UnexpectedEof, error: \"failed to fill whole buffer\" })"},
      {Error(IoError::write_zero()), "IO error: failed to write whole buffer",
       "Io(Custom { kind: WriteZero, error: \"failed to write whole buffer\" })"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.to_string(), c.display);
    EXPECT_EQ(c.error.debug_string(), c.debug);
  }
}

// The input holds two quotes, a line feed and a backslash. The expected text is a raw string, so
// each of its backslashes is a real character of the output: the line feed appears as \n and the
// single backslash as two.
TEST(Error, DebugTextEscapesQuotesAndLineEnds) {
  EXPECT_EQ(Error::unsupported("a \"b\"\n\\").debug_string(), R"(Unsupported("a \"b\"\n\\"))");
}

// EIO stands for codes without a kind of their own here: it maps to Other, yet os_code and the
// text still identify it.
TEST(IoError, OsErrorsKeepCodeAndKind) {
  struct Case {
    int code;
    IoErrorKind kind;
    const char* text;
  };
  const Case cases[] = {
      {ENOENT, IoErrorKind::NotFound, "No such file or directory (os error 2)"},
      {EIO, IoErrorKind::Other, "Input/output error (os error 5)"},
      {EAGAIN, IoErrorKind::WouldBlock, "Resource temporarily unavailable (os error 11)"},
      {EEXIST, IoErrorKind::AlreadyExists, "File exists (os error 17)"},
      {ENOSPC, IoErrorKind::StorageFull, "No space left on device (os error 28)"},
  };
  for (const auto& c : cases) {
    IoError e = IoError::from_os(c.code);
    EXPECT_EQ(e.kind(), c.kind);
    EXPECT_EQ(e.os_code(), c.code);
    EXPECT_EQ(e.to_string(), c.text);
  }
  // Errors raised by the engine have no system code, so the optional is empty rather than 0.
  EXPECT_EQ(IoError::write_zero().os_code(), std::nullopt);
}

TEST(Error, CopiesShowTheSameTextAndKind) {
  const Error original(IoError::from_os(EIO));
  const Error copy = original;  // what later callers of a stored global error get
  EXPECT_EQ(copy, original);
  EXPECT_EQ(copy.to_string(), original.to_string());
  // get_if gives null when another alternative is held, so this must stop the test before the next
  // line dereferences the result.
  ASSERT_NE(copy.get_if<Error::Io>(), nullptr);
  EXPECT_EQ(copy.get_if<Error::Io>()->error.kind(), IoErrorKind::Other);
}

// An inline pointer has no blob part, so blob() is empty for it, while new_blob(1, 2) returns its
// second argument.
TEST(DiskPointer, TextForm) {
  EXPECT_EQ(DiskPointer::new_inline(123).to_string(), "Inline(123)");
  EXPECT_EQ(DiskPointer::new_blob(123, 456).to_string(), "Blob(123, 456)");
  EXPECT_TRUE(DiskPointer::new_blob(1, 2).is_blob());
  EXPECT_EQ(DiskPointer::new_blob(1, 2).blob(), 2);
  EXPECT_EQ(DiskPointer::new_inline(1).blob(), std::nullopt);
}

}  // namespace
}  // namespace kovra
