// The handle owner: every value it takes is closed exactly once, whatever
// path it leaves by, and empty values never are. Checked with a kind that
// counts its closes, and with real kernel objects and searches.
#include "base/win_handle.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

namespace {

// Handles are small numbers; 0 and -1 are empty, as for kernel handles.
std::map<int, int> g_closes;

struct CountingTraits {
  using Type = int;
  static Type Invalid() { return 0; }
  static bool IsValid(Type handle) { return handle != 0 && handle != -1; }
  static void Close(Type handle) { ++g_closes[handle]; }
};
using Counted = UniqueHandle<CountingTraits>;

class UniqueHandleTest : public ::testing::Test {
 protected:
  void SetUp() override { g_closes.clear(); }
  static int Closes(int handle) { return g_closes.count(handle) ? g_closes[handle] : 0; }
};

TEST_F(UniqueHandleTest, EveryPathClosesOnce) {
  {
    Counted owner(1);
    EXPECT_TRUE(owner);
    EXPECT_EQ(owner.get(), 1);
  }
  EXPECT_EQ(Closes(1), 1);

  {
    Counted from(2);
    Counted to(std::move(from));
    EXPECT_FALSE(from);
    EXPECT_EQ(to.get(), 2);
    Counted other(3);
    other = std::move(to);  // 3 goes, 2 moves on
    EXPECT_EQ(Closes(3), 1);
    EXPECT_EQ(Closes(2), 0);
    Counted& same = other;
    other = std::move(same);  // moving onto itself keeps it
    EXPECT_EQ(other.get(), 2);
  }
  EXPECT_EQ(Closes(2), 1);

  {
    Counted owner(4);
    owner.reset(5);
    EXPECT_EQ(Closes(4), 1);
    owner.reset(5);  // the same value again is not closed under the owner
    EXPECT_EQ(Closes(5), 0);
    owner.reset();
    EXPECT_EQ(Closes(5), 1);
    EXPECT_FALSE(owner);
  }

  {
    Counted owner(6);
    EXPECT_EQ(owner.release(), 6);
    EXPECT_FALSE(owner);
  }
  EXPECT_EQ(Closes(6), 0);

  {
    Counted owner(7);
    int* slot = owner.put();
    EXPECT_EQ(Closes(7), 1);
    *slot = 8;
    EXPECT_EQ(owner.get(), 8);
  }
  EXPECT_EQ(Closes(8), 1);
}

TEST_F(UniqueHandleTest, EmptyValuesAreNeverClosed) {
  { Counted none; }
  { Counted invalid(-1); EXPECT_FALSE(invalid); }
  { Counted owner(-1); owner.reset(9); }
  EXPECT_EQ(Closes(0), 0);
  EXPECT_EQ(Closes(-1), 0);
  EXPECT_EQ(Closes(9), 1);
}

TEST(UniqueKernelHandleTest, ClosesTheKernelObject) {
  HANDLE raw = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(raw, nullptr);
  DWORD flags = 0;
  {
    UniqueKernelHandle event(raw);
    EXPECT_TRUE(GetHandleInformation(event.get(), &flags));
  }
  EXPECT_FALSE(GetHandleInformation(raw, &flags));
  EXPECT_FALSE(UniqueKernelHandle(INVALID_HANDLE_VALUE));
  EXPECT_FALSE(UniqueKernelHandle());
}

TEST(UniqueFindTest, AFailedSearchIsEmpty) {
  WIN32_FIND_DATAW entry{};
  UniqueFind missing(FindFirstFileW(L"C:\\no_such_folder_for_the_handle_test\\*", &entry));
  EXPECT_FALSE(missing);
  wchar_t windows[MAX_PATH];
  ASSERT_GT(GetSystemWindowsDirectoryW(windows, MAX_PATH), 0u);
  UniqueFind found(FindFirstFileW((std::wstring(windows) + L"\\*").c_str(), &entry));
  EXPECT_TRUE(found);
  EXPECT_TRUE(FindNextFileW(found.get(), &entry));
}

}  // namespace
