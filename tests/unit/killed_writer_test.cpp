// A process killed while it records, exports or captures: the file it leaves
// has a header that states what the file holds (within a second of sound),
// and the next AInit keeps a left take under a name of its own, with an exact
// header, where AGetString 0 names it. Each writer runs in a forked child
// that is sent SIGKILL once it has written a few seconds.
#include "support/clip_files.h"
#include "support/record_fixture.h"

#include "platform/posix/sim/sound.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace kvo;

namespace {

constexpr int64_t kSecond = 44100;

struct Header {
  uint32_t riffSize = 0, statedBytes = 0;
  uint16_t channels = 0;
  int64_t heldBytes = -1; // the file's size behind the header
};

Header headerOf(const std::string& path) {
  const std::vector<uint8_t> b = readFile(path);
  Header h;
  if (b.size() < 44) return h;
  std::memcpy(&h.riffSize, b.data() + 4, 4);
  std::memcpy(&h.channels, b.data() + 22, 2);
  std::memcpy(&h.statedBytes, b.data() + 40, 4);
  h.heldBytes = int64_t(b.size()) - 44;
  return h;
}

class KilledWriterTest : public RecordTest {
 protected:
  // Runs `work` in a forked child, which reports on the pipe when it is done
  // and then waits to be killed; true when it reported in time and was killed.
  static bool runAndKill(const std::function<bool()>& work) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
      ::close(fds[0]);
      alarm(60); // a child never outlives a test that lost it
      const char done = work() ? 'y' : 'n';
      if (::write(fds[1], &done, 1) != 1) _exit(2);
      for (;;) ::pause();
    }
    ::close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    char done = 0;
    const bool reported = ::poll(&p, 1, 60000) == 1 && ::read(fds[0], &done, 1) == 1;
    ::close(fds[0]);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return reported && done == 'y' && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  // A header that states no more than the file holds, and less than a
  // second of sound (`second` bytes) less.
  static void expectStatesWhatItHolds(const Header& h, int64_t second) {
    ASSERT_GT(h.heldBytes, 2 * second);
    EXPECT_LE(int64_t(h.statedBytes), h.heldBytes);
    EXPECT_LT(h.heldBytes - int64_t(h.statedBytes), second);
    EXPECT_EQ(h.riffSize, h.statedBytes + 36);
  }
};

TEST_F(KilledWriterTest, ALeftTakeStatesWhatItHoldsAndTheNextStartKeepsIt) {
  const std::vector<int16_t> mic = micSamples(5 * kSecond);
  useMic(mic);
  const std::string temp = dir + "kvo32ra.tmp";
  ASSERT_TRUE(runAndKill([&] {
    if (AInit(0) != 0 || ARecTest(target.c_str()) != 2 || (ARecInit(0) & 0x14) ||
        (ARecStart() & 0x14))
      return false;
    return (record(3 * kSecond + 1234, kSecond / 2) & 0x14) == 0;
  }));
  const Header left = headerOf(temp);
  expectStatesWhatItHolds(left, 2 * kSecond);
  EXPECT_EQ(left.channels, 1);

  init();
  const std::string kept = keptTake();
  const Take t = readTake(kept);
  EXPECT_EQ(int64_t(t.statedBytes), left.heldBytes);
  EXPECT_EQ(t.riffSize, t.statedBytes + 36);
  EXPECT_EQ(t.samples, std::vector<int16_t>(mic.begin(), mic.begin() + left.heldBytes / 2));
  EXPECT_LT(readFile(temp).size(), 44u) << "the recording file is a fresh one";
  AEnd();
  EXPECT_TRUE(std::filesystem::exists(kept)) << "a kept take outlives the engine";

  // A start finds nothing to keep where no take holds sound.
  init();
  char name[300];
  AGetString(name, 0);
  EXPECT_EQ(name, tempTake());
}

TEST_F(KilledWriterTest, ALeftExportStatesWhatItHolds) {
  const std::string clip = dir + "clip.wav";
  wavtest::Wav w;
  w.channels = 2;
  w.data = wavtest::pcm(micSamples(2 * 20 * kSecond, 5));
  wavtest::writeFile(clip, wavtest::build(w));
  const std::string out = dir + "export.wav";
  constexpr int32_t kLength = 20 * 176400;
  ASSERT_TRUE(runAndKill([&] {
    if (AInit(0) != 0) return false;
    clipfiles::queueFile(0, clip, 0);
    if (AExport(out.c_str(), kLength) & 0x10) return false;
    AStart(kLength);
    for (int i = 0; i < 100000 && eng.arrange.exportBytes < 3 * 176400 + 5000; ++i) RTimer();
    return eng.arrange.exportBytes >= 3 * 176400 + 5000;
  }));
  const Header h = headerOf(out);
  expectStatesWhatItHolds(h, 176400);
  EXPECT_EQ(h.channels, 2);
}

TEST_F(KilledWriterTest, ALeftCaptureStatesWhatItHolds) {
  setenv("KVO_AUDIO", "null", 1);
  const std::vector<int16_t> sound = micSamples(6 * kSecond, 11);
  const std::string raw = dir + "slot.raw";
  std::ofstream(raw, std::ios::binary)
      .write(reinterpret_cast<const char*>(sound.data()), std::streamsize(sound.size() * 2));
  const std::string out = dir + "capture.wav";
  ASSERT_TRUE(runAndKill([&] {
    if (AInit(0) != 0 || (DStart(0) & 0x02)) return false;
    REffekt("RecordAn", 8);
    if (REffekt(out.c_str(), 0) != 1) return false;
    DPlayFile(raw.c_str(), 0, 8);
    for (int i = 0; i < 70; ++i) {
      sim::soundAdvance(2205);
      DPlayUpdate();
    }
    return true;
  }));
  const Header h = headerOf(out);
  expectStatesWhatItHolds(h, 2 * kSecond);
  EXPECT_EQ(h.channels, 1);
}

} // namespace
