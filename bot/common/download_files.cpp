#include "bot/common/download_files.h"

namespace tamberlin {

std::string logFileFor(const std::string& listFile) {
  static const std::string kListSuffix = ".txt";
  if (listFile.size() >= kListSuffix.size() &&
      listFile.compare(listFile.size() - kListSuffix.size(), kListSuffix.size(), kListSuffix) ==
          0) {
    return listFile.substr(0, listFile.size() - kListSuffix.size()) + ".log";
  }
  return listFile + ".log";
}

}  // namespace tamberlin
