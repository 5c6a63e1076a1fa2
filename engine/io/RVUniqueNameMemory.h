// Remembers, per requested path, the last number a free-name search handed out,
// so that many requests for one name cost one try each instead of a walk from
// " 2" every time.
#pragma once

#include <string>
#include <unordered_map>

// Folders and files are remembered apart: "x.txt 2" and "x 2.txt" are
// different searches.
class RVUniqueNameMemory {
 public:
  // The first number worth trying for `path`: 1 (the path itself) when nothing
  // is remembered, else one past the last number handed out. The names below it
  // were all taken when they were handed out.
  unsigned long firstNumber(const std::string& path, bool folder) const;
  // `number` was just handed out for `path` (1 for the path itself, which is
  // not kept: it costs no extra try).
  void remember(const std::string& path, bool folder, unsigned long number);
  // The name handed out last for `path` was removed again: it is the first
  // worth trying next (a retried entry gets it back), while the numbers below
  // it stay passed over, so that failures of many entries of one name do not
  // walk the taken names again. Until the next remember(), a second step back
  // changes nothing.
  void stepBack(const std::string& path, bool folder);

 private:
  struct Numbers {
    unsigned long last;
    bool givenBack;
  };
  std::unordered_map<std::string, Numbers> _numbers;
};
