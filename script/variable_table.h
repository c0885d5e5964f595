// A name -> value table of the script: the raw values used for expansion
// and the expanded values answering string lookups. It behaves like a flat
// list of definitions searched from the front (the first definition of a
// name is the one seen; appending a name that exists changes nothing that
// can be looked up) but is indexed by name. Each entry keeps its position,
// so work over the entries (the expansion's) needs no table of its own.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

class VariableTable {
 public:
  struct Entry {
    std::string name;
    std::string value;
    bool literal = false;  // a fact of the machine or the run, never read as script text
    std::size_t index = 0;  // its position: 0 to Size() - 1
  };

  // Adds a definition; a name that is already defined keeps its value.
  // A null text defines the empty value.
  void Append(std::string_view name, const char* text);
  // Sets the value of an existing name (a null text leaves it unchanged) or
  // adds the name (with the empty value for a null text). A value set here
  // is script text.
  void SetOrAdd(std::string_view name, const char* text);
  // Sets or adds a literal value.
  void SetLiteral(std::string_view name, const char* text);
  // The value, or null when the name is not defined.
  const std::string* Find(std::string_view name) const;
  // The definition, or null when the name is not defined.
  const Entry* FindEntry(std::string_view name) const;
  std::size_t Size() const { return entries_.size(); }
  void Clear();

 private:
  std::deque<Entry> entries_;  // stable addresses for the index's keys
  std::unordered_map<std::string_view, Entry*> index_;
};
