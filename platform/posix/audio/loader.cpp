// The sound libraries' tables and the stream opens shared by the sinks and
// the sources.
#include "platform/posix/audio/loader.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>

namespace plat::sndlib {
namespace {

// Binds the functions of one library, loaded once and kept for the process
// (sound libraries start threads and register handlers that do not survive
// being unloaded; tables of the same library share its handle, as dlopen
// counts its loads). After the first failure nothing more is bound and `why`
// says what failed.
class Binder {
public:
  // RTLD_NOW resolves the library's undefined symbols during the load, so an unmet dependency
  // fails here and not at a first call in the middle of a stream. RTLD_LOCAL keeps its symbols out
  // of the lookup of libraries loaded later.
  explicit Binder(const char* library) : lib_(dlopen(library, RTLD_NOW | RTLD_LOCAL)) {
    if (!lib_) {
      // dlerror may give null, so the library's name stands in. The text is copied into why_
      // because a later dl call can overwrite it.
      const char* e = dlerror();
      why_ = e ? e : library;
    }
  }
  // F is deduced from the table field, so the cast takes the signature that loader.h declares.
  // Nothing checks it against the library: a wrong declaration there still binds and goes wrong at
  // the call.
  template <class F> void operator()(const char* name, F* fn) {
    if (!ok()) return;
    *fn = reinterpret_cast<F>(dlsym(lib_, name));
    if (!*fn) {
      why_ = std::string("missing ") + name;
      // Clearing the handle turns ok() false, so the binds that follow return at once and why_
      // keeps the first missing name. Fields not reached stay unset, which is why a table's
      // pointers may be called only after its `ok` has been tested.
      lib_ = nullptr;
    }
  }
  bool ok() const { return lib_ != nullptr; }
  // Marks the table as bound, or says why not.
  void finish(bool* ok, std::string* why) const {
    *ok = this->ok();
    *why = why_;
  }

private:
  // Doubles as the success flag: null after a failed load or a missing function.
  void* lib_;
  std::string why_;
};

} // namespace

void refuse(const char* direction, const char* name, const char* why) {
  if (direction) std::fprintf(stderr, "kvo32t2: sound %s '%s' refused: %s\n", direction, name, why);
}

// The joined string is a temporary that lives until the inner call returns, long enough for the
// c_str() passed to it.
void refuse(const char* direction, const char* name, const std::string& what, const char* why) {
  refuse(direction, name, (what + ": " + why).c_str());
}

// With the word "alsa" (n = 4), "alsa" gives rest "", "alsa:hw:0" gives "hw:0" since only the
// first colon separates, and "alsamixer" is no match because s[4] is 'm'. *rest points into `s`,
// so it lasts no longer than `s` does, and it is left untouched when the result is false.
bool startsWith(const char* s, const char* word, const char** rest) {
  const size_t n = std::strlen(word);
  if (std::strncmp(s, word, n) != 0) return false;
  // Reading s[n] stays within the string: the n characters before it matched the word, so none of
  // them was the terminator.
  if (s[n] == 0) {
    *rest = s + n;
    return true;
  }
  if (s[n] == ':') {
    *rest = s + n + 1;
    return true;
  }
  return false;
}

// ---- pulse ------------------------------------------------------------------

const PulseSimpleApi& pulseSimple() {
  // A static local is filled once, even when several threads ask first at the same time. A failure
  // is kept as well: a library that was missing at the first call is not tried again in this
  // process.
  static const PulseSimpleApi api = [] {
    PulseSimpleApi a;
    Binder bind("libpulse-simple.so.0");
    bind("pa_simple_new", &a.create);
    bind("pa_simple_write", &a.write);
    bind("pa_simple_read", &a.read);
    bind("pa_simple_get_latency", &a.latency);
    bind("pa_simple_drain", &a.drain);
    bind("pa_simple_free", &a.release);
    bind("pa_strerror", &a.strerror);
    bind.finish(&a.ok, &a.why);
    return a;
  }();
  return api;
}

// The caller owns the stream returned and gives it back with the table's `release`.
PaSimple* openPulse(const char* direction, const char* device, int stream, const char* streamName,
                    uint32_t rate, uint8_t channels, const PaBufferAttr& attr, unsigned bits) {
  const PulseSimpleApi& api = pulseSimple();
  if (!api.ok) {
    refuse(direction, "pulse", api.why.c_str());
    return nullptr;
  }
  // 3: signed 16-bit little-endian; 0: unsigned 8-bit.
  const PaSampleFormat format{bits == 8 ? 0 : 3, rate, channels};
  int err = 0;
  // The first null picks the default server, the one after the format the default channel map. An
  // empty device name becomes null too, so that the server chooses its default device.
  PaSimple* s = api.create(nullptr, "kvo32t2", stream, device && *device ? device : nullptr,
                           streamName, &format, nullptr, &attr, &err);
  // `strerror` can be called here because `ok` is true only when each function of the table was
  // bound.
  if (!s) refuse(direction, "pulse", api.strerror(err));
  return s;
}

const PulseApi& pulse() {
  static const PulseApi api = [] {
    PulseApi a;
    Binder bind("libpulse.so.0");
    bind("pa_mainloop_new", &a.mainloopNew);
    bind("pa_mainloop_get_api", &a.mainloopApi);
    bind("pa_mainloop_prepare", &a.prepare);
    bind("pa_mainloop_poll", &a.poll);
    bind("pa_mainloop_dispatch", &a.dispatch);
    bind("pa_mainloop_free", &a.mainloopFree);
    bind("pa_context_new", &a.contextNew);
    bind("pa_context_connect", &a.connect);
    bind("pa_context_get_state", &a.contextState);
    bind("pa_context_disconnect", &a.disconnect);
    bind("pa_context_unref", &a.contextUnref);
    bind("pa_context_get_server_info", &a.serverInfo);
    bind("pa_context_get_sink_info_by_name", &a.sinkInfo);
    bind("pa_context_set_sink_volume_by_name", &a.setSinkVolume);
    bind("pa_context_get_source_info_by_name", &a.sourceInfo);
    bind("pa_context_set_source_volume_by_name", &a.setSourceVolume);
    bind("pa_context_set_source_port_by_name", &a.setSourcePort);
    bind("pa_context_get_sink_input_info_list", &a.sinkInputs);
    bind("pa_context_set_sink_input_volume", &a.setSinkInputVolume);
    bind("pa_operation_get_state", &a.operationState);
    bind("pa_operation_cancel", &a.operationCancel);
    bind("pa_operation_unref", &a.operationUnref);
    bind("pa_proplist_gets", &a.proplistGets);
    bind.finish(&a.ok, &a.why);
    return a;
  }();
  return api;
}

// ---- ALSA -------------------------------------------------------------------

namespace {
// Has the variadic signature of AlsaPcmApi::ErrorHandler, so it can be installed as it is.
void dropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
} // namespace

const AlsaPcmApi& alsaPcm() {
  static const AlsaPcmApi api = [] {
    AlsaPcmApi a;
    Binder bind("libasound.so.2");
    bind("snd_pcm_open", &a.open);
    bind("snd_pcm_set_params", &a.setParams);
    bind("snd_pcm_writei", &a.writei);
    bind("snd_pcm_readi", &a.readi);
    bind("snd_pcm_recover", &a.recover);
    bind("snd_pcm_delay", &a.delay);
    bind("snd_pcm_drain", &a.drain);
    bind("snd_pcm_close", &a.close);
    bind("snd_strerror", &a.strerror);
    bind("snd_lib_error_set_handler", &a.setErrorHandler);
    bind.finish(&a.ok, &a.why);
    // The handler belongs to the library, not to a stream, so setting it while the table is built
    // silences the messages of the first open already.
    if (a.ok) a.setErrorHandler(dropAlsaMessage);
    return a;
  }();
  return api;
}

const AlsaMixerApi& alsaMixer() {
  static const AlsaMixerApi api = [] {
    AlsaMixerApi a;
    // The same library as the PCM table's, so the handler set through that table also covers mixer
    // calls.
    Binder bind("libasound.so.2");
    bind("snd_mixer_open", &a.open);
    bind("snd_mixer_close", &a.close);
    bind("snd_mixer_attach", &a.attach);
    bind("snd_mixer_selem_register", &a.selemRegister);
    bind("snd_mixer_load", &a.load);
    bind("snd_mixer_handle_events", &a.handleEvents);
    bind("snd_mixer_first_elem", &a.first);
    bind("snd_mixer_elem_next", &a.next);
    bind("snd_mixer_selem_get_name", &a.name);
    bind("snd_mixer_selem_get_index", &a.index);
    bind("snd_mixer_selem_has_playback_volume", &a.hasPlaybackVolume);
    bind("snd_mixer_selem_has_playback_channel", &a.hasPlaybackChannel);
    bind("snd_mixer_selem_get_playback_volume_range", &a.playbackRange);
    bind("snd_mixer_selem_get_playback_volume", &a.getPlayback);
    bind("snd_mixer_selem_set_playback_volume", &a.setPlayback);
    bind("snd_mixer_selem_has_capture_volume", &a.hasCaptureVolume);
    bind("snd_mixer_selem_has_capture_channel", &a.hasCaptureChannel);
    bind("snd_mixer_selem_get_capture_volume_range", &a.captureRange);
    bind("snd_mixer_selem_get_capture_volume", &a.getCapture);
    bind("snd_mixer_selem_set_capture_volume", &a.setCapture);
    bind("snd_mixer_selem_has_capture_switch", &a.hasCaptureSwitch);
    bind("snd_mixer_selem_get_capture_switch", &a.getCaptureSwitch);
    bind("snd_mixer_selem_set_capture_switch_all", &a.setCaptureSwitchAll);
    bind("snd_mixer_selem_is_enum_capture", &a.isEnumCapture);
    bind("snd_mixer_selem_get_enum_items", &a.enumItems);
    bind("snd_mixer_selem_get_enum_item_name", &a.enumItemName);
    bind("snd_mixer_selem_get_enum_item", &a.getEnumItem);
    bind("snd_mixer_selem_set_enum_item", &a.setEnumItem);
    bind("snd_strerror", &a.strerror);
    bind.finish(&a.ok, &a.why);
    // The PCM table sets the handler that drops the library's own messages.
    if (a.ok) alsaPcm();
    return a;
  }();
  return api;
}

AlsaPcm* openAlsa(const char* direction, const char* device, int stream, unsigned channels,
                  unsigned rate, unsigned latencyUs, unsigned bits) {
  const AlsaPcmApi& api = alsaPcm();
  if (!api.ok) {
    refuse(direction, "alsa", api.why.c_str());
    return nullptr;
  }
  const char* name = device && *device ? device : "default";
  AlsaPcm* p = nullptr;
  // Mode 0 opens in blocking mode, so later reads and writes wait for the device.
  int err = api.open(&p, name, stream, 0);
  if (err < 0) {
    // Here the device is the "what" of the message: a failed "hw:0" prints as 'alsa' refused:
    // hw:0: and the library's reason.
    refuse(direction, "alsa", name, api.strerror(err));
    return nullptr;
  }
  // 2: signed 16-bit little-endian, 1: unsigned 8-bit; 3: read and write
  // interleaved; 1: soft resampling allowed.
  err = api.setParams(p, bits == 8 ? 1 : 2, 3, channels, rate, 1, latencyUs);
  if (err < 0) {
    refuse(direction, "alsa", name, api.strerror(err));
    // The PCM is already open when its parameters are refused, so it has to be closed here or the
    // device would stay held.
    api.close(p);
    return nullptr;
  }
  // Ownership passes to the caller, who ends it with the table's `close`.
  return p;
}

} // namespace plat::sndlib
