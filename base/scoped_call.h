// Replacing one entry of a table of system calls for a scope: the tables
// of the file and registry operations start as the system's functions, and
// a test points an entry at its own function to see how the operations
// answer a failing call. The entry is put back when the scope ends, however
// it is left, so no test can forget it.
#pragma once

template <typename Table, typename Call>
class ScopedCall {
 public:
  ScopedCall(Table& table, Call Table::*entry, Call replacement)
      : table_(table), entry_(entry), saved_(table.*entry) {
    table_.*entry_ = replacement;
  }
  ~ScopedCall() { table_.*entry_ = saved_; }
  ScopedCall(const ScopedCall&) = delete;
  ScopedCall& operator=(const ScopedCall&) = delete;

 private:
  Table& table_;
  Call Table::*entry_;
  Call saved_;
};
