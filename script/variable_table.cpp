/*
 * Keeps definitions in a deque, which does not move existing elements on push_back, so the index
 * can key on views of each entry's own name and point straight at the entry.
 */
#include "script/variable_table.h"

void VariableTable::Append(std::string_view name, const char* text) {
  if (index_.find(name) != index_.end()) return;
  // The position is taken before the push, so the first entry gets 0.
  entries_.push_back(Entry{std::string(name), text ? std::string(text) : std::string(), false, entries_.size()});
  Entry& entry = entries_.back();
  index_.emplace(std::string_view(entry.name), &entry);
}

void VariableTable::SetOrAdd(std::string_view name, const char* text) {
  auto it = index_.find(name);
  if (it == index_.end()) {
    Append(name, text);
    return;
  }
  if (text) {
    it->second->value.assign(text);
    it->second->literal = false;
  }
}

void VariableTable::SetLiteral(std::string_view name, const char* text) {
  SetOrAdd(name, text ? text : "");
  // SetOrAdd has just defined the name, so this lookup cannot miss. A non-null text also cleared
  // `literal` there, which is why the flag is set only afterwards.
  index_.find(name)->second->literal = true;
}

const VariableTable::Entry* VariableTable::FindEntry(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : it->second;
}

const std::string* VariableTable::Find(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &it->second->value;
}

void VariableTable::Clear() {
  index_.clear();
  entries_.clear();
}
