/*
 * Tests TextBuffer, which holds one NUL-terminated copy of a text and keeps an unset state (null
 * text) apart from an empty one, through assign, assignJoined, release and isPrefixOf. A
 * replacement of the nothrow array operator new records the size of each such request and can make
 * chosen requests fail. The tests use it to check that exactly length plus one bytes are asked for
 * and that a failed allocation leaves the buffer unset. FailingAllocations sets the failure count
 * for one scope and clears it at the end.
 */
#include "base/text_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <new>
#include <string>

using namespace tamberlin;

// TextBuffer allocates with new (std::nothrow) char[]. This replacement of that one operator lets
// the tests see the size asked for and make the next request fail; all other requests pass
// through to the ordinary operator new[].
namespace {
// Size of the most recent nothrow array request, read by AllocatesExactlyLengthPlusOne.
std::atomic<std::size_t> lastNothrowArraySize{0};
std::atomic<int> nothrowArrayFailures{0};
}  // namespace

// Replaces the global nothrow array form for the whole test program; other forms of new keep their
// usual behaviour.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  lastNothrowArraySize = size;
  // Each failed request uses up one of the failures that were asked for.
  if (nothrowArrayFailures > 0) {
    --nothrowArrayFailures;
    return nullptr;
  }
  // The ordinary operator new[] throws on failure; catching turns that into the null this form
  // must return.
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}

namespace {

void expectUnset(const TextBuffer& buffer) {
  EXPECT_EQ(buffer.text(), nullptr);
  EXPECT_EQ(buffer.length(), 0);
}

void expectText(const TextBuffer& buffer, const char* expected) {
  ASSERT_NE(buffer.text(), nullptr);
  EXPECT_STREQ(buffer.text(), expected);
  EXPECT_EQ(buffer.length(), static_cast<int32_t>(std::strlen(expected)));
}

// Makes the next `count` nothrow array allocations fail; undone when the scope ends.
class FailingAllocations {
 public:
  explicit FailingAllocations(int count) { nothrowArrayFailures = count; }
  ~FailingAllocations() { nothrowArrayFailures = 0; }
};

TEST(TextBufferTest, UnsetAndEmptyAreDifferentStates) {
  TextBuffer fresh;
  expectUnset(fresh);

  TextBuffer empty;
  EXPECT_NE(empty.assign(""), nullptr);
  expectText(empty, "");

  // Built from null, the buffer is unset, not empty.
  TextBuffer fromNull(nullptr);
  expectUnset(fromNull);

  TextBuffer fromText("abc");
  expectText(fromText, "abc");
  // Assigning null drops the old text and leaves the buffer unset.
  EXPECT_EQ(fromText.assign(nullptr), nullptr);
  expectUnset(fromText);
}

TEST(TextBufferTest, AssignCopiesAndReturnsTheStorage) {
  std::string source = "notes";
  TextBuffer buffer;
  const char* stored = buffer.assign(source.c_str());
  EXPECT_EQ(stored, buffer.text());
  // The buffer holds its own copy, so the change to `source` on the next line leaves it as
  // "notes".
  EXPECT_NE(stored, source.c_str());
  source[0] = 'N';
  expectText(buffer, "notes");

  // A replacement may be shorter or longer than the text it replaces.
  buffer.assign("a much longer replacement text");
  expectText(buffer, "a much longer replacement text");
  buffer.assign("x");
  expectText(buffer, "x");

  TextBuffer other;
  other.assign(buffer.text());
  expectText(other, "x");
  // Copying from another buffer's text still allocates new storage.
  EXPECT_NE(other.text(), buffer.text());
}

TEST(TextBufferTest, LengthCountsBytesNotCharacters) {
  // U+00E9 and U+20AC: two characters, two plus three bytes.
  TextBuffer buffer("\xC3\xA9\xE2\x82\xAC");
  // Two bytes for U+00E9 plus three for U+20AC give 5.
  EXPECT_EQ(buffer.length(), 5);
}

TEST(TextBufferTest, AssignJoined) {
  struct Case {
    const char* first;
    const char* second;
    const char* expected;
    int32_t length;
  };
  const Case cases[] = {
      {nullptr, nullptr, "", 0},
      {"", "", "", 0},
      {"", nullptr, "", 0},
      {"C:\\tools\\", "downloads/", "C:\\tools\\downloads/", 19},
      {nullptr, "downloads/", "downloads/", 10},
      {"", "tamberlin.db", "tamberlin.db", 12},
      {"abc", nullptr, "abc", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first ? c.first : "(null)") + " + " +
                 (c.second ? c.second : "(null)"));
    // Starting with old content shows that assignJoined replaces it rather than appending to it.
    TextBuffer buffer("old content");
    const char* stored = buffer.assignJoined(c.first, c.second);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored, buffer.text());
    EXPECT_STREQ(buffer.text(), c.expected);
    EXPECT_EQ(buffer.length(), c.length);
  }
}

TEST(TextBufferTest, ReleaseIsRepeatable) {
  TextBuffer unset;
  unset.release();
  expectUnset(unset);

  TextBuffer buffer("abc");
  buffer.release();
  expectUnset(buffer);
  buffer.release();
  expectUnset(buffer);
  // Usable again after release.
  buffer.assign("def");
  expectText(buffer, "def");
}

TEST(TextBufferTest, IsPrefixOf) {
  TextBuffer abc("abc");
  TextBuffer unset;
  TextBuffer empty("");
  struct Case {
    const TextBuffer* buffer;
    const char* name;
    const char* text;
    bool expected;
  };
  // An unset buffer is a prefix of anything, even null. An empty buffer is a prefix of any text
  // but not of null, and "abc" is not a prefix of null.
  const Case cases[] = {
      {&abc, "abc", "abcdef", true},       {&abc, "abc", "abc", true},
      {&abc, "abc", "ab", false},          {&abc, "abc", "xabc", false},
      {&abc, "abc", "ABC", false},         {&abc, "abc", "", false},
      {&abc, "abc", nullptr, false},       {&unset, "unset", nullptr, true},
      {&unset, "unset", "", true},         {&unset, "unset", "anything", true},
      {&empty, "empty", nullptr, false},   {&empty, "empty", "", true},
      {&empty, "empty", "anything", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " prefix of " + (c.text ? c.text : "(null)"));
    EXPECT_EQ(c.buffer->isPrefixOf(c.text), c.expected);
  }
}

TEST(TextBufferTest, AllocatesExactlyLengthPlusOne) {
  TextBuffer buffer;
  buffer.assign("hello");
  // "hello" needs 5 bytes plus 1 for the NUL.
  EXPECT_EQ(lastNothrowArraySize.load(), 6u);
  buffer.assign("");
  EXPECT_EQ(lastNothrowArraySize.load(), 1u);
  buffer.assignJoined("C:\\tools\\", "downloads/");
  // 9 + 10 bytes plus the NUL give 20.
  EXPECT_EQ(lastNothrowArraySize.load(), 20u);
  buffer.assignJoined(nullptr, nullptr);
  // Even two null parts allocate one byte, for the NUL of the empty text.
  EXPECT_EQ(lastNothrowArraySize.load(), 1u);
}

TEST(TextBufferTest, FailedAllocationLeavesTheBufferUnset) {
  TextBuffer buffer("old");
  {
    FailingAllocations failNext(1);
    // The old text is dropped although the new one could not be stored.
    EXPECT_EQ(buffer.assign("new"), nullptr);
  }
  expectUnset(buffer);

  buffer.assign("old");
  {
    FailingAllocations failNext(1);
    EXPECT_EQ(buffer.assignJoined(nullptr, nullptr), nullptr);
  }
  expectUnset(buffer);

  // Still usable afterwards.
  EXPECT_NE(buffer.assign("again"), nullptr);
  expectText(buffer, "again");
}

}  // namespace
