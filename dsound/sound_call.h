// The one pattern of every call on a DirectSound object.
#pragma once

#include "base/fixed.h"
#include "base/locks.h"
#include "dsound/dsound.h"
#include "dsound/slot_roles.h"

namespace kvo {

// Under SoundLock: when the object exists, make the call, keep its result in
// lastResult and report a failure with the step's label. The object pointer is
// read inside the lock, so a release on another thread cannot come between.
// Returns the call's result (0 when the object is missing).
template <class Object, class Call>
plat::SoundResult soundCall(Shared<Object*>& object, const char* label, Call&& call) {
  LockScope lock(SoundLock);
  Object* o = object;
  if (!o) return plat::kSoundOk;
  const plat::SoundResult r = call(o);
  eng.sound.lastResult = r;
  if (r != plat::kSoundOk) DReport(label);
  return r;
}

template <class Call> plat::SoundResult slotCall(int32_t slot, const char* label, Call&& call) {
  return soundCall(eng.sound.slots[slot].buffer, label, call);
}

} // namespace kvo
