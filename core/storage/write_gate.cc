/*
 * Counts the closures held on a shared gate: each Closure raises the count while it lives, and
 * check throws whenever the count is above zero.
 */
#include "core/storage/write_gate.h"

#include <utility>

#include "core/storage/storage_exceptions.h"

namespace peltrix::storage {

WriteGate::Closure::Closure(std::shared_ptr<WriteGate> gate) : gate_(std::move(gate)) {
  if (gate_) ++gate_->closures_;
}

// A moved-from closure holds a null gate, so only the final owner lowers the count.
WriteGate::Closure::~Closure() {
  if (gate_) --gate_->closures_;
}

void WriteGate::check() const {
  if (isClosed()) throw WritesSuspendedException();
}

WriteGate::Closure closeGate(std::shared_ptr<WriteGate> gate) {
  return WriteGate::Closure(std::move(gate));
}

}  // namespace peltrix::storage
