/*
 * IdTable maps each file identifier to one fresh UUID for the whole import, and UniqueIds hands
 * out identifiers no earlier claim has taken.
 */
#include "parsers/shared/import_ids.h"

#include "core/util/uuid.h"

namespace peltrix::parsers {

const std::string& IdTable::enter(const std::string& fileId) {
  auto it = ids_.find(fileId);
  if (it == ids_.end()) it = ids_.emplace(fileId, util::uuidV4()).first;
  return it->second;
}

const std::string* IdTable::find(const std::string& fileId) const {
  const auto it = ids_.find(fileId);
  return it == ids_.end() ? nullptr : &it->second;
}

std::string IdTable::translateOrKeep(const std::string& fileId) const {
  const std::string* entry = find(fileId);
  return entry != nullptr ? *entry : fileId;
}

std::string UniqueIds::claim(std::string id) {
  while (!used_.insert(id).second) id = util::uuidV4();
  return id;
}

}  // namespace peltrix::parsers
