// Real-time safety of processBlock: on the audio thread nothing is allocated or freed and no lock
// is taken, except inside the postings of key and note changes to the message thread.
//
// The test binary replaces the C allocator entry points and the pthread lock calls with counting
// versions that forward to the C library. They count only on a thread that the test has flagged as
// the audio thread, and only outside the postings, which the engine brackets with a test-only hook.
// Sanitizer builds keep their own interceptors, so there the hooks are left out and the test skips.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "engine/PluginProcessor.h"
#include "engine/RealtimeHooks.h"
#include "support/MidiBytes.h"
#include "support/PrivateHome.h"

#include <atomic>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC marks sanitizer builds with these predefined macros.
#define VEXLO_REALTIME_HOOKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
// Clang reports sanitizers through __has_feature instead.
#define VEXLO_REALTIME_HOOKS 0
#endif
#endif
#ifndef VEXLO_REALTIME_HOOKS
// Hooks are on for every build not detected as a sanitizer build.
#define VEXLO_REALTIME_HOOKS 1
#endif

namespace
{
// Plain thread-locals of the executable: static TLS, so reading them never allocates.
thread_local bool onAudioThread = false;
// Nesting depth of the engine's bracketed postings; anything above 0 means the thread is inside
// one.
thread_local int postingDepth = 0;

// Relaxed ordering is enough because only the totals are read, after processBlock has returned on
// the same thread.
std::atomic<long> allocations { 0 }, frees { 0 }, locks { 0 }, postings { 0 }, allocationsInPostings { 0 };

// Counts only on the flagged thread and only outside any posting.
inline bool counting() noexcept { return onAudioThread && postingDepth == 0; }

// Allocations inside postings go to their own counter, so the hooks can be shown to see the
// posting code without failing the check.
inline void countAllocation() noexcept
{
    if (counting())
        allocations.fetch_add (1, std::memory_order_relaxed);
    else if (onAudioThread)
        allocationsInPostings.fetch_add (1, std::memory_order_relaxed);
}

// Installed as vexlo::realtime::postingHook. The engine calls it with true before a posting and
// false after, and the depth lets nested postings stay uncounted.
void postingHook (bool entering)
{
    if (entering)
    {
        ++postingDepth;
        postings.fetch_add (1, std::memory_order_relaxed);
    }
    else
    {
        --postingDepth;
    }
}
} // namespace

#if VEXLO_REALTIME_HOOKS
#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

// These definitions in the executable take the place of the C library's allocator functions. Each
// forwards to glibc's __libc_* entry point, which does not loop back into these wrappers.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    void* malloc (size_t size)
    {
        countAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        countAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, size_t size)
    {
        countAllocation();
        return __libc_realloc (pointer, size);
    }

    void* memalign (size_t alignment, size_t size)
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    // Served by memalign; the counting is identical to the other entry points.
    void* aligned_alloc (size_t alignment, size_t size)
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    // Returns EINVAL (22) unless the alignment is a power of two of at least pointer size.
    // Example: 24 fails because 24 & 23 is 16. Returns ENOMEM (12) when a non-zero request yields
    // null.
    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        countAllocation();
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return 22; // EINVAL
        *result = __libc_memalign (alignment, size);
        return *result == nullptr && size != 0 ? 12 : 0; // ENOMEM
    }

    // Frees of null are not counted, and neither are frees inside postings.
    void free (void* pointer)
    {
        if (pointer != nullptr && counting())
            frees.fetch_add (1, std::memory_order_relaxed);
        __libc_free (pointer);
    }
}

// Every lock call is counted and then forwarded to the C library's own function.
#define VEXLO_COUNTED_LOCK(name, Signature, ...)                                                                       \
    extern "C" int name Signature                                                                                      \
    {                                                                                                                  \
        using Real = int (*) Signature;                                                                                \
        static std::atomic<Real> real { nullptr };                                                                     \
        auto function = real.load (std::memory_order_relaxed);                                                         \
        if (function == nullptr)                                                                                       \
        {                                                                                                              \
            function = reinterpret_cast<Real> (dlsym (RTLD_NEXT, #name));                                              \
            real.store (function, std::memory_order_relaxed);                                                          \
        }                                                                                                              \
        if (counting())                                                                                                \
            locks.fetch_add (1, std::memory_order_relaxed);                                                            \
        return function (__VA_ARGS__);                                                                                 \
    }

// Each use defines the named pthread or semaphore call. On first use it finds the next definition
// with dlsym(RTLD_NEXT) and caches it. Only acquiring calls are wrapped, so unlocks are never
// counted.
VEXLO_COUNTED_LOCK (pthread_mutex_lock, (pthread_mutex_t * mutex), mutex)
VEXLO_COUNTED_LOCK (pthread_mutex_trylock, (pthread_mutex_t * mutex), mutex)
VEXLO_COUNTED_LOCK (pthread_rwlock_rdlock, (pthread_rwlock_t * lock), lock)
VEXLO_COUNTED_LOCK (pthread_rwlock_wrlock, (pthread_rwlock_t * lock), lock)
VEXLO_COUNTED_LOCK (pthread_spin_lock, (pthread_spinlock_t * lock), lock)
VEXLO_COUNTED_LOCK (sem_wait, (sem_t * semaphore), semaphore)
#endif

namespace
{
using namespace vexlo::testing;

// Flags the calling thread as the audio thread while it lives.
struct AudioThreadScope
{
    // Marks the current thread as the audio thread for the scope's lifetime; cleared on exit even
    // if an assertion leaves early.
    AudioThreadScope() noexcept { onAudioThread = true; }
    ~AudioThreadScope() { onAudioThread = false; }
};

struct Counts
{
    long allocations, frees, locks;
};

// Reads and zeroes the three counters in one go, so each block starts from 0.
Counts takeCounts() { return { allocations.exchange (0), frees.exchange (0), locks.exchange (0) }; }

class RealtimeSafetyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without hooks nothing would be counted and the checks would pass vacuously, so the test
        // is skipped instead.
        if (!VEXLO_REALTIME_HOOKS)
            GTEST_SKIP() << "sanitizer builds keep their own allocator and lock interceptors";

        vexlo::realtime::postingHook.store (&postingHook);
        // Discards counts left over from fixture construction on a flagged thread.
        takeCounts();
        postings = 0;
        allocationsInPostings = 0;
    }

    // Cleared so processors in later tests do not call into this file's counters.
    void TearDown() override { vexlo::realtime::postingHook.store (nullptr); }

    PrivateHome home;
};

TEST_F (RealtimeSafetyTest, TheCountersSeeAllocationsAndLocksOnTheFlaggedThreadOnly)
{
    std::mutex mutex;
    juce::CriticalSection section;
    {
        // Declared first, so it is destroyed last: the buffer's free and the lock's release happen
        // while the thread is still flagged.
        AudioThreadScope audio;
        auto* p = new int (3);
        delete p;
        mutex.lock();
        mutex.unlock();
        const juce::ScopedLock sl (section);
        juce::MidiBuffer buffer;
        buffer.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    }
    const auto seen = takeCounts();
    // Two allocations (the int and the buffer's event storage), two frees (the delete and the
    // buffer's destruction) and two locks (the mutex and the CriticalSection); the unlocks add
    // nothing.
    EXPECT_EQ (seen.allocations, 2);
    EXPECT_EQ (seen.frees, 2);
    EXPECT_EQ (seen.locks, 2);

    auto* p = new int (4);
    delete p;
    mutex.lock();
    mutex.unlock();
    const auto unseen = takeCounts();
    EXPECT_EQ (unseen.allocations + unseen.frees + unseen.locks, 0) << "other threads are not counted";
}

// A long, varied session: chords struck and released from the host and the on-screen keyboard,
// floods of messages, bank changes of every kind, settings and transposes changed between blocks.
TEST_F (RealtimeSafetyTest, ProcessBlockNeitherAllocatesNorLocksOutsideItsPostings)
{
    // The app-wide state the processor reads its history and packs from; it is cleared again at
    // the end.
    auto& state = VexloApp::getInstance().state;
    std::vector<std::shared_ptr<vexlo::ChordBank>> banks;
    // Four banks covering keys 36–95, 60 chords each. Each chord has 1 + (key + b) % 10 notes,
    // spaced 3 + b semitones upward from key - 12. Example: bank 0, key 36 gives 7 notes, 24, 27,
    // … 42.
    for (int b = 0; b < 4; ++b)
    {
        std::vector<std::pair<int, std::vector<int>>> chords;
        for (int key = 36; key < 96; ++key)
        {
            std::vector<int> notes;
            for (int n = 0; n < 1 + (key + b) % 10; ++n)
                notes.push_back (key - 12 + n * (3 + b));
            chords.push_back ({ key, notes });
        }
        banks.push_back (bankOf (chords));
    }
    // Four successful history entries, so selectHistoryBank can pick any index 0–3.
    state.chordBankHistory.clear();
    for (auto& bank : banks)
    {
        ChordBankResponse entry;
        entry.statusCode = ChordBankStatus::success;
        entry.chords = bank;
        state.chordBankHistory.push_back (entry);
    }
    vexlo::ChordPack pack;
    pack.name = "Pack";
    pack.chordBanks.push_back ({ "Bank", banks[0]->chords });
    // One pack holding bank 0's chords, so selectPackBank (0, 0) has a bank to switch to.
    state.chordPacks = { pack };

    DorvvexloAudioProcessor processor;
    // 256 samples at 48 kHz round to 5 ms blocks, so strums advance between blocks.
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    processor.selectHistoryBank (0);

    // No audio channels: only the MIDI path is exercised.
    juce::AudioBuffer<float> audio (0, 256);
    juce::MidiBuffer midi;
    // Space reserved up front so neither the floods nor the engine's output make the buffer grow
    // during processBlock.
    midi.ensureSize (1 << 17); // the host's buffer, prepared as a plug-in wrapper prepares it
    // A fixed seed, so a failing block number always points to the same sequence.
    juce::Random random (20261214);
    long outputMessages = 0;

    for (int block = 0; block < 6000; ++block)
    {
        // Message thread, between blocks.
        switch (random.nextInt (40))
        {
            case 0:
                processor.selectHistoryBank ((unsigned long) random.nextInt (4));
                break;
            case 1:
                processor.selectPackBank (0, 0);
                break;
            case 2:
                processor.setStateInformation ("\0\0\0\0\0\0\0\0", 8);
                break;
            case 3:
                // The ranges deliberately reach past the controls' limits (spacing -20..179,
                // humanize up to 1.2, level up to 129), so the clamping paths run too.
                processor.midiManager.strumDelayMs.store (random.nextInt (200) - 20);
                processor.midiManager.strumHumanize.store (random.nextDouble() * 1.2);
                processor.midiManager.velocityHumanize.store ((juce::uint8) random.nextInt (90));
                processor.midiManager.velocityLevel.store ((juce::uint8) random.nextInt (130));
                processor.midiManager.strumDirection.store ((StrumDirection) random.nextInt (4));
                break;
            case 4:
                // currentBank is null until a bank is selected; any of its 60 chords gets a
                // transpose from -12 to 12.
                if (processor.currentBank != nullptr)
                    processor.currentBank->chords[(size_t) random.nextInt (60)].transpose.store (
                        (juce::int8) (random.nextInt (25) - 12));
                break;
            case 5:
                // Keys 36–105 include some outside every bank, so unmapped on-screen notes are
                // mixed in.
                for (int i = 0; i < 4; ++i)
                    processor.uiMidi.addEvent (random.nextBool() ? noteOn (36 + random.nextInt (70)).data()
                                                                 : noteOff (36 + random.nextInt (70)).data(),
                                               3);
                break;
            case 6:
                // Runs the message loop briefly so posted changes are delivered, as they would be
                // while a plug-in runs.
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
                break;
            default:
                break;
        }

        std::vector<Bytes> input;
        // Blocks 250, 750, 1250 and so on each carry 3000 messages; the other blocks carry 0 to 3.
        const int count = block % 500 == 250 ? 3000 : random.nextInt (4); // now and then a flood
        for (int i = 0; i < count; ++i)
        {
            const int key = 30 + random.nextInt (80);
            // Keys 30–109 reach past the banks' 36–95, and velocities stay within 1..127.
            input.push_back (random.nextBool() ? noteOn (key, 1 + random.nextInt (127)) : noteOff (key));
        }
        // A sustain-pedal controller now and then, so non-note messages are in the mix.
        if (random.nextInt (10) == 0)
            input.push_back ({ 0xb0, 64, 127 });
        fill (midi, input);

        {
            // Only the processBlock call runs flagged; the setup and the checks around it are not
            // counted.
            AudioThreadScope audioThread;
            processor.processBlock (audio, midi);
        }
        outputMessages += midi.getNumEvents();

        const auto counts = takeCounts();
        ASSERT_EQ (counts.allocations, 0) << "block " << block;
        ASSERT_EQ (counts.frees, 0) << "block " << block;
        ASSERT_EQ (counts.locks, 0) << "block " << block;
    }

    // Confirms the session really produced output and postings, so the zero counts are not the
    // result of an idle engine.
    EXPECT_GT (outputMessages, 10000);
    EXPECT_GT (postings.load(), 10000);
    EXPECT_GT (allocationsInPostings.load(), 0) << "the postings themselves are seen, so the counters work";

    // Lets the remaining postings be delivered while the processor still exists, then empties the
    // shared state for other tests.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    state.chordBankHistory.clear();
    state.chordPacks.clear();
}
} // namespace
