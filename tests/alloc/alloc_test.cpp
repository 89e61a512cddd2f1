// alloc_test.cpp - once the first pass has run, a pass allocates nothing:
// a few hundred passes with the pool full, labels shown, keys and both mouse
// buttons held, counting every call of the allocation functions; and once the
// first save has been taken, a pass that saves allocates nothing either.
//
// Only the main loop's thread and the draw workers, which draw the pass's
// bands beside it, are counted: the platform's save worker, which encodes
// and writes the saves beside the passes, may allocate (libpng, libjpeg and
// the file's buffer do), as the save is no part of the pass.
//
// How calls are counted: in a plain build this file replaces malloc, calloc,
// realloc, aligned_alloc, posix_memalign and memalign with versions that
// count and forward to glibc's own entry points (__libc_malloc, ...); the C++
// operator new calls malloc, so it is counted too. Under AddressSanitizer,
// whose runtime owns malloc and operator new, the sanitizer's allocation hook
// counts instead; it sees every allocation the runtime makes for the program.
#include <pthread.h>  // Required for: pthread_self, pthread_equal

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/drawing/drawing.h"
#include "platform/text/text.h"
#include "support/memory_surface.h"
#include "support/scratch_directory.h"
#include "support/toy_fixture.h"

namespace {

std::atomic<bool> counting{false};  // only the passes under test are counted
// The threads that run them: the main one and the draw workers.
pthread_t countedThreads[plat::maxDrawThreads];
std::atomic<int32_t> countedThreadCount{0};
std::atomic<int64_t> allocations{0};

void countOne() {
  if (!counting) return;
  for (int32_t i = 0; i < countedThreadCount; ++i) {
    if (pthread_equal(pthread_self(), countedThreads[i])) ++allocations;
  }
}

void countThisThread() { countedThreads[countedThreadCount++] = pthread_self(); }

void startCounting() {
  allocations = 0;
  countedThreadCount = 0;
  countThisThread();
  plat::runOnEveryDrawWorker(countThisThread);
  counting = true;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)

// From the sanitizer runtime; GCC ships no header that declares it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*mallocHook)(const volatile void*, size_t), void (*freeHook)(const volatile void*));

namespace {

void onMalloc(const volatile void*, size_t) { countOne(); }
void onFree(const volatile void*) {}

const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);

}  // namespace

#elif defined(__GLIBC__)

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* old, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size) noexcept {
  countOne();
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept {
  countOne();
  return __libc_calloc(count, size);
}

void* realloc(void* old, size_t size) noexcept {
  countOne();
  return __libc_realloc(old, size);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept {
  countOne();
  return __libc_memalign(alignment, size);
}

void* memalign(size_t alignment, size_t size) noexcept {
  countOne();
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
  countOne();
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = __libc_memalign(alignment, size);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
}  // extern "C"

namespace {
const int hooksInstalled = 1;
}  // namespace

#else
#error "counting allocations needs glibc or AddressSanitizer"
#endif

namespace {

class NoAllocation : public ToyTest {
 protected:
  // Started again with the frame drawn at `devicePerPicture`.
  [[nodiscard]] static ::testing::AssertionResult restartAtScale(uint64_t seed, double devicePerPicture) {
    stop();  // which sets the scale back to 1
    headlessSetDevicePerPicture(devicePerPicture);
    return start(seed);
  }
};

// The scales the passes are counted at: the frame's own, and two of HiDPI screens.
constexpr double countedScales[] = {1.0, 1.5, 2.0};

// Passes allocate nothing once the first has run, whatever is held, at
// whatever scale, drawn by the main thread alone or with draw workers. The
// first pass draws the empty pool of start-up, so the labels are first drawn
// in a counted one.
TEST_F(NoAllocation, PassesAfterTheFirstAllocateNothing) {
  ASSERT_NE(hooksInstalled, 0);
  // F6 respawns all 5000 dots each pass; F8 clears the pool, and the right
  // button then fills it again at the pointer. Both buttons held in both.
  const struct {
    const char* what;
    ScanCode key;
  } cases[] = {{"F6 held", keyF6}, {"F8 held", keyF8}};
  for (const double devicePerPicture : countedScales) {
    for (const auto& held : cases) {
      for (const int32_t threads : {1, 4}) {
        SCOPED_TRACE(testing::Message() << held.what << " at scale " << devicePerPicture << ", " << threads
                                        << " draw threads");
        ASSERT_TRUE(restartAtScale(20240611, devicePerPicture));
        ASSERT_TRUE(plat::startDrawWorkers(threads, nullptr));
        ASSERT_EQ(helpVisible, 1);
        headlessSetKey(held.key, true);
        headlessSetMouse(1 | 2, 640, 480);
        headlessSetKey(keyF7, true);
        runPass();  // the first pass: fills the pool; it may allocate
        headlessSetKey(keyF7, false);
        startCounting();
        for (int i = 0; i < 300; ++i) runPass();
        counting = false;
        EXPECT_EQ(allocations, 0);
        EXPECT_EQ(liveDotCount(), maxDots);
        EXPECT_EQ(headlessFlipCount(), 301);
      }
    }
  }
}

// Text at a scale draws from the glyphs prepareTextAt made, and the save
// worker's copy of the help overlay lives in memory made once: labels and the
// overlay at scale 2, and the copy taken and drawn, allocate nothing.
TEST_F(NoAllocation, TextAtAScaleAndTheOverlayCopyAllocateNothing) {
  ASSERT_NE(hooksInstalled, 0);
  ASSERT_TRUE(plat::prepareTextAt(2.0));
  MemorySurface scaled(2560, 1920), unit(1280, 960);
  scaled.surface.devicePerPicture = 2.0;
  scaled.surface.pictureWidth = 1280;
  scaled.surface.pictureHeight = 960;
  drawFrame();  // the help overlay's lines
  plat::DebugTextCopy* copy = plat::makeDebugTextCopy();
  ASSERT_NE(copy, nullptr);
  const char label[] = "4999,-2147483648 ";
  startCounting();
  for (int32_t i = 0; i < 5000; ++i) {
    plat::drawText(scaled.surface, i % 1200, i % 940, label, sizeof label - 1, plat::TextStyle::Label, 0xFF000000u);
  }
  plat::drawDebugText(scaled.surface);
  const bool copied = plat::copyDebugText(*copy);
  plat::drawDebugTextCopy(*copy, unit.surface);
  counting = false;
  plat::freeDebugTextCopy(copy);
  EXPECT_EQ(allocations, 0);
  EXPECT_TRUE(copied);
}

// A pass that takes a save copies the picture (or its recipe) into a buffer
// made at the first save: passes that save, A and F11 in turn with the
// debounce always open, allocate nothing once each kind has been saved once,
// at whatever scale. With a save in every pass the worker falls behind, so
// the passes also wait for a free slot.
TEST_F(NoAllocation, PassesThatSaveAllocateNothingAfterTheFirstSave) {
  ASSERT_NE(hooksInstalled, 0);
  ScratchDirectory scratch("brisomel-alloc");
  ASSERT_TRUE(scratch.entered());
  auto passSaving = [](ScanCode key) {
    headlessReleaseAll();
    headlessSetKey(key, true);
    frameCount = wrapAdd(lastCommandFrame, 100);  // the debounce is open
    const int32_t before = lastCommandFrame;
    runPass();
    return lastCommandFrame != before;
  };
  for (const double devicePerPicture : countedScales) {
    SCOPED_TRACE(testing::Message() << "scale " << devicePerPicture);
    ASSERT_TRUE(restartAtScale(20240611, devicePerPicture));
    ASSERT_EQ(helpVisible, 1);
    headlessSetKey(keyF7, true);
    runPass();  // the first pass: fills the pool
    headlessReleaseAll();
    costRate = 0;  // the pool stays full
    ASSERT_TRUE(passSaving(keyA));  // the first saves: they may allocate
    ASSERT_TRUE(passSaving(keyF11));
    headlessWaitForSaves();
    int32_t saves = 0;
    startCounting();
    for (int i = 0; i < 12; ++i) saves += passSaving(i % 2 == 0 ? keyA : keyF11) ? 1 : 0;
    counting = false;
    headlessWaitForSaves();
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(saves, 12);
    EXPECT_EQ(lastSaveFailure(), SaveFailure::None);
    EXPECT_EQ(liveDotCount(), maxDots);
  }
}

// The counting itself works, on the main thread and on the draw workers:
// without it the tests above would pass vacuously.
TEST_F(NoAllocation, CountingSeesAnAllocation) {
  static void* volatile kept[2 + plat::maxDrawThreads];  // volatile: they cannot be optimised away
  static std::atomic<int32_t> workers{0};
  ASSERT_TRUE(plat::startDrawWorkers(3, nullptr));
  startCounting();
  kept[0] = std::malloc(64);
  kept[1] = new int(7);
  plat::runOnEveryDrawWorker([] { kept[2 + workers++] = std::malloc(16); });
  counting = false;
  EXPECT_EQ(workers, 2);
  EXPECT_GE(allocations, 4);
  delete static_cast<int*>(kept[1]);
  std::free(kept[0]);
  for (int32_t i = 0; i < workers; ++i) std::free(kept[2 + i]);
}

}  // namespace
