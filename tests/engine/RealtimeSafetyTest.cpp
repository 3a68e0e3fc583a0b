// Real-time safety of processBlock: on the audio thread nothing is allocated or freed, no lock is
// taken and no system call is made, with no exception.
//
// The test binary replaces the C allocator entry points and the pthread lock calls with counting
// versions that forward to the C library; they count only on a thread that the test has flagged as
// the audio thread. System calls are caught by the kernel: the test's audio thread runs under a
// seccomp filter that traps every system call it makes (SIGSYS), except those issued from one small
// trampoline; the signal handler counts the call while the thread is flagged and then makes it
// through the trampoline, so the thread otherwise runs normally. Sanitizer builds keep their own
// interceptors, so there the hooks are left out and the tests skip.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "engine/PluginProcessor.h"
#include "support/MidiBytes.h"
#include "support/PrivateHome.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VEXLO_REALTIME_HOOKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VEXLO_REALTIME_HOOKS 0
#endif
#endif
#ifndef VEXLO_REALTIME_HOOKS
#define VEXLO_REALTIME_HOOKS 1
#endif

#if VEXLO_REALTIME_HOOKS && defined(__linux__) && defined(__x86_64__)
#define VEXLO_SYSCALL_TRAP 1
#else
#define VEXLO_SYSCALL_TRAP 0
#endif

namespace
{
// Plain thread-locals of the executable: static TLS, so reading them never allocates or calls the
// system (the signal handler reads one too).
thread_local bool onAudioThread = false;

std::atomic<long> allocations { 0 }, frees { 0 }, locks { 0 }, syscalls { 0 }, lastSyscall { -1 };

inline bool counting() noexcept { return onAudioThread; }

inline void countAllocation() noexcept
{
    if (counting())
        allocations.fetch_add (1, std::memory_order_relaxed);
}
} // namespace

#if VEXLO_SYSCALL_TRAP
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

// The one place the trapped thread may enter the kernel from: (number, six arguments) -> result.
extern "C" long vexlo_escape_syscall (long number, long a, long b, long c, long d, long e, long f);
extern "C" char vexlo_escape_begin[], vexlo_escape_end[];
asm(R"(
    .text
    .globl vexlo_escape_syscall
    .type vexlo_escape_syscall, @function
vexlo_escape_syscall:
vexlo_escape_begin:
    mov %rdi, %rax
    mov %rsi, %rdi
    mov %rdx, %rsi
    mov %rcx, %rdx
    mov %r8, %r10
    mov %r9, %r8
    mov 8(%rsp), %r9
    syscall
vexlo_escape_end:
    ret
    .size vexlo_escape_syscall, .-vexlo_escape_syscall
)");

namespace
{
void onTrappedSyscall (int, siginfo_t* info, void* context)
{
    auto* uc = static_cast<ucontext_t*> (context);
    auto* r = uc->uc_mcontext.gregs;
    const long number = info->si_syscall;

    if (counting())
    {
        syscalls.fetch_add (1, std::memory_order_relaxed);
        lastSyscall.store (number, std::memory_order_relaxed);
    }

    if (number == SYS_rt_sigprocmask)
    {
        // Made from a handler, the call would change a mask that returning from the handler
        // restores: change the mask to be restored instead, and never block SIGSYS, since a trap
        // while it is blocked kills the process (the C library blocks every signal at thread exit).
        auto* mask = reinterpret_cast<unsigned long*> (&uc->uc_sigmask);
        const auto* set = reinterpret_cast<const unsigned long*> (r[REG_RSI]);
        auto* old = reinterpret_cast<unsigned long*> (r[REG_RDX]);
        const auto before = *mask;
        if (set != nullptr)
        {
            if (r[REG_RDI] == SIG_BLOCK)
                *mask |= *set;
            else if (r[REG_RDI] == SIG_UNBLOCK)
                *mask &= ~*set;
            else if (r[REG_RDI] == SIG_SETMASK)
                *mask = *set;
        }
        *mask &= ~(1UL << (SIGSYS - 1));
        if (old != nullptr)
            *old = before;
        r[REG_RAX] = 0;
        return;
    }

    r[REG_RAX] = vexlo_escape_syscall (number, r[REG_RDI], r[REG_RSI], r[REG_RDX], r[REG_R10], r[REG_R8], r[REG_R9]);
}

// Traps every system call of the calling thread (only that thread) except those made from the
// trampoline and the return from the signal handler. Returns false where the kernel refuses.
bool trapSystemCallsOfThisThread()
{
    static const bool handlerInstalled = []
    {
        struct sigaction action
        {
        };
        action.sa_sigaction = onTrappedSyscall;
        action.sa_flags = SA_SIGINFO;
        sigemptyset (&action.sa_mask);
        return sigaction (SIGSYS, &action, nullptr) == 0;
    }();

    const auto begin = reinterpret_cast<std::uintptr_t> (vexlo_escape_begin);
    const auto end = reinterpret_cast<std::uintptr_t> (vexlo_escape_end); // the address after `syscall`
    if (!handlerInstalled || (begin >> 32) != (end >> 32))
        return false;

    sock_filter filter[] = {
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, arch)),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, nr)),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, SYS_rt_sigreturn, 5, 0),
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, instruction_pointer) + 4),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, (juce::uint32) (begin >> 32), 0, 4),
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, instruction_pointer)),
        BPF_JUMP (BPF_JMP | BPF_JGE | BPF_K, (juce::uint32) begin, 0, 2),
        BPF_JUMP (BPF_JMP | BPF_JGT | BPF_K, (juce::uint32) end, 1, 0),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_TRAP),
    };
    sock_fprog program { (unsigned short) (sizeof (filter) / sizeof (filter[0])), filter };

    return prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           syscall (SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}
} // namespace
#else
namespace
{
bool trapSystemCallsOfThisThread() { return false; }
} // namespace
#endif

#if VEXLO_REALTIME_HOOKS
#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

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

    void* aligned_alloc (size_t alignment, size_t size)
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        countAllocation();
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return 22; // EINVAL
        *result = __libc_memalign (alignment, size);
        return *result == nullptr && size != 0 ? 12 : 0; // ENOMEM
    }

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

struct Counts
{
    long allocations, frees, locks, syscalls;
};

std::ostream& operator<< (std::ostream& out, const Counts& c)
{
    return out << c.allocations << " allocations, " << c.frees << " frees, " << c.locks << " locks, " << c.syscalls
               << " system calls (the last number " << lastSyscall.load() << ")";
}

Counts takeCounts()
{
    return { allocations.exchange (0), frees.exchange (0), locks.exchange (0), syscalls.exchange (0) };
}

// The test's audio thread: runs one job at a time, flagged and counted, under the system-call trap.
// Handing jobs over takes locks and system calls; those happen outside the flagged stretch.
class AudioThread final
{
public:
    AudioThread()
        : thread ([this] { loop(); })
    {
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait (lock, [this] { return started; });
    }

    ~AudioThread()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            quit = true;
        }
        changed.notify_all();
        thread.join();
    }

    bool trapsSystemCalls() const { return trapped; }

    // Runs the job on the audio thread and returns what it allocated, locked and called.
    Counts run (std::function<void()> job)
    {
        takeCounts();
        {
            std::unique_lock<std::mutex> lock (mutex);
            pending = std::move (job);
            changed.notify_all();
            changed.wait (lock, [this] { return pending == nullptr; });
        }
        return takeCounts();
    }

private:
    void loop()
    {
        const bool ok = trapSystemCallsOfThisThread();
        std::unique_lock<std::mutex> lock (mutex);
        trapped = ok;
        started = true;
        changed.notify_all();

        for (;;)
        {
            changed.wait (lock, [this] { return quit || pending != nullptr; });
            if (quit)
                return;

            lock.unlock();
            onAudioThread = true;
            pending();
            onAudioThread = false;
            lock.lock();

            pending = nullptr;
            changed.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> pending;
    bool started = false, trapped = false, quit = false;
    std::thread thread;
};

class RealtimeSafetyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!VEXLO_REALTIME_HOOKS)
            GTEST_SKIP() << "sanitizer builds keep their own allocator and lock interceptors";
        ASSERT_TRUE (audioThread.trapsSystemCalls()) << "the kernel refused the system-call trap";
    }

    PrivateHome home;
    AudioThread audioThread;
};

TEST_F (RealtimeSafetyTest, TheDetectorsSeeAllocationsLocksAndSystemCallsOnTheAudioThreadOnly)
{
    int pipeEnds[2];
    ASSERT_EQ (pipe (pipeEnds), 0);
    std::mutex mutex;

    const auto caught = audioThread.run ([&] { [[maybe_unused]] auto written = ::write (pipeEnds[1], "ok", 2); });
    EXPECT_EQ (caught.syscalls, 1) << caught;
    EXPECT_EQ (lastSyscall.load(), SYS_write);
    EXPECT_EQ (caught.allocations + caught.frees + caught.locks, 0) << caught;

    // (The thread's first allocation may also call the system, to set up its arena.)
    const auto allocated = audioThread.run (
        [&]
        {
            auto* p = new int (3);
            delete p;
            mutex.lock();
            mutex.unlock();
        });
    EXPECT_EQ (allocated.allocations, 1);
    EXPECT_EQ (allocated.frees, 1);
    EXPECT_EQ (allocated.locks, 1);

    // The trapped call still happened.
    char received[3] {};
    ASSERT_EQ (::read (pipeEnds[0], received, 2), 2);
    EXPECT_STREQ (received, "ok");
    close (pipeEnds[0]);
    close (pipeEnds[1]);

    // Posting to the message thread the framework's way: caught on all three counts.
    int delivered = 0;
    const auto posting = audioThread.run ([&] { juce::MessageManager::callAsync ([&] { ++delivered; }); });
    EXPECT_GT (posting.allocations, 0);
    EXPECT_GT (posting.locks, 0);
    EXPECT_GT (posting.syscalls, 0) << posting;
    for (int i = 0; i < 100 && delivered == 0; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (delivered, 1);

    // The same work on this thread is not counted.
    takeCounts();
    auto* p = new int (4);
    delete p;
    mutex.lock();
    mutex.unlock();
    const auto unseen = takeCounts();
    EXPECT_EQ (unseen.allocations + unseen.frees + unseen.locks + unseen.syscalls, 0);
}

// The host's MIDI buffer holds as much as the wrapper prepared: 2048 bytes for VST3, 8192 for LV2.
struct HostBuffer
{
    const char* format;
    int bytes;
};

class RealtimeSafetyHostTest : public RealtimeSafetyTest, public ::testing::WithParamInterface<HostBuffer>
{
protected:
    // Output larger than the host's buffer grows it on the audio thread (one reallocation), and a
    // grown buffer keeps its size: the wrapper only clears it between blocks. Each growth is by at
    // least half, so from the prepared size to the largest block the engine can write (every queued
    // event a note-on preceded by a note-off, plus the two controller messages, 9 bytes each in a
    // MidiBuffer) it can happen only this many times in the plug-in's life.
    static int maxGrowths (int preparedBytes)
    {
        const auto largestBlock = (double) (MidiManager::maxPendingEvents * 2 + 2) * 9.0;
        int growths = 0;
        for (double size = preparedBytes; size < largestBlock; size *= 1.5)
            ++growths;
        return growths;
    }
};

// A long, varied session: chords struck and released from the host and the on-screen keyboard,
// floods of messages, bank changes of every kind, settings and transposes changed between blocks,
// and the message thread delivering the engine's changes now and then (so its queue also overflows).
TEST_P (RealtimeSafetyHostTest, ProcessBlockNeitherAllocatesNorLocksNorCallsTheSystem)
{
    auto& state = VexloApp::getInstance().state;
    std::vector<std::shared_ptr<vexlo::ChordBank>> banks;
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
    state.chordPacks = { pack };

    DorvvexloAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    processor.selectHistoryBank (0);

    juce::AudioBuffer<float> audio (0, 256);
    juce::MidiBuffer midi;
    midi.ensureSize ((size_t) GetParam().bytes);
    juce::Random random (20261214);
    long outputMessages = 0;
    int growths = 0, lastGrowthBlock = -1;
    int highWater = GetParam().bytes;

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
                processor.midiManager.strumDelayMs.store (random.nextInt (200) - 20);
                processor.midiManager.strumHumanize.store (random.nextDouble() * 1.2);
                processor.midiManager.velocityHumanize.store ((juce::uint8) random.nextInt (90));
                processor.midiManager.velocityLevel.store ((juce::uint8) random.nextInt (130));
                processor.midiManager.strumDirection.store ((StrumDirection) random.nextInt (4));
                break;
            case 4:
                if (processor.currentBank != nullptr)
                    processor.currentBank->chords[(size_t) random.nextInt (60)].transpose.store (
                        (juce::int8) (random.nextInt (25) - 12));
                break;
            case 5:
                for (int i = 0; i < 4; ++i)
                    processor.uiMidi.addEvent (random.nextBool() ? noteOn (36 + random.nextInt (70)).data()
                                                                 : noteOff (36 + random.nextInt (70)).data(),
                                               3);
                break;
            case 6:
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
                break;
            default:
                break;
        }

        // The host's input, written on this thread as the wrapper writes it before the call.
        std::vector<Bytes> input;
        const int count = block % 500 == 250 ? 3000 : random.nextInt (4); // now and then a flood
        for (int i = 0; i < count; ++i)
        {
            const int key = 30 + random.nextInt (80);
            input.push_back (random.nextBool() ? noteOn (key, 1 + random.nextInt (127)) : noteOff (key));
        }
        if (random.nextInt (10) == 0)
            input.push_back ({ 0xb0, 64, 127 });
        fill (midi, input);

        // The buffer never shrinks, so it holds at least the most it has ever held; only a block
        // that writes more than that may grow it.
        highWater = juce::jmax (highWater, midi.data.size());
        const auto counts = audioThread.run ([&] { processor.processBlock (audio, midi); });
        const bool mayGrow = midi.data.size() > highWater;
        highWater = juce::jmax (highWater, midi.data.size());
        outputMessages += midi.getNumEvents();

        if (counts.allocations > 0)
        {
            ++growths;
            lastGrowthBlock = block;
        }
        ASSERT_LE (counts.allocations, mayGrow ? 1 : 0) << "block " << block << ": " << counts;
        ASSERT_EQ (counts.frees, 0) << "block " << block << ": " << counts;
        ASSERT_EQ (counts.locks, 0) << "block " << block << ": " << counts;
        if (counts.allocations == 0) // a growth may ask the system for memory
        {
            ASSERT_EQ (counts.syscalls, 0) << "block " << block << ": " << counts;
        }
    }

    EXPECT_GT (outputMessages, 10000);
    EXPECT_LE (growths, maxGrowths (GetParam().bytes));
    EXPECT_LT (lastGrowthBlock, 3000) << "the host's buffer still grew in the second half of the session";

    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    state.chordBankHistory.clear();
    state.chordPacks.clear();
}

// The heaviest block pattern, over and over: all 128 keys struck together and released together,
// ten-note chords. The host's buffer grows during the first heavy blocks only.
TEST_P (RealtimeSafetyHostTest, TheHostsBufferGrowsOnlyDuringTheFirstHeavyBlocks)
{
    State state;
    state.strumDirection = 1;
    state.strumDelayMs = 0; // every note in the block of its strike
    state.strumHumanize = 0.0;
    auto engine = std::make_unique<MidiManager> (state);
    std::vector<std::pair<int, std::vector<int>>> chords;
    for (int key = 0; key < 128; ++key)
    {
        std::vector<int> notes;
        for (int n = 0; n < 10; ++n)
            notes.push_back ((key * 7 + n * 11) % 128);
        chords.push_back ({ key, notes });
    }
    engine->setChordBank (bankOf (chords));

    std::vector<Bytes> strike, release;
    for (int key = 0; key < 128; ++key)
    {
        strike.push_back (noteOn (key));
        release.push_back (noteOff (key));
    }

    vexlo::UiMidiQueue ui;
    juce::MidiBuffer output, midi;
    output.ensureSize (1 << 18);
    midi.ensureSize ((size_t) GetParam().bytes);

    std::vector<long> allocationsPerCycle;
    for (int cycle = 0; cycle < 20; ++cycle)
    {
        long cycleAllocations = 0;
        for (const auto* input : { &strike, &release })
        {
            fill (midi, *input);
            ASSERT_LE (midi.data.size(), GetParam().bytes) << "the input alone fits the prepared buffer";
            const auto counts = audioThread.run ([&] { engine->process (midi, ui, output, 48000.0, 512); });
            ASSERT_EQ (counts.locks + counts.frees, 0) << counts;
            if (counts.allocations == 0) // a growth may ask the system for memory
            {
                ASSERT_EQ (counts.syscalls, 0) << counts;
            }
            ASSERT_GE (midi.getNumEvents(), 128);
            cycleAllocations += counts.allocations;
        }
        engine->deliverChanges();
        allocationsPerCycle.push_back (cycleAllocations);
    }

    EXPECT_GE (allocationsPerCycle[0], 1) << "the first strike's output is larger than the prepared buffer";
    EXPECT_LE (allocationsPerCycle[0], maxGrowths (GetParam().bytes));
    for (size_t cycle = 1; cycle < allocationsPerCycle.size(); ++cycle)
        EXPECT_EQ (allocationsPerCycle[cycle], 0) << "cycle " << cycle;
}

INSTANTIATE_TEST_SUITE_P (RealtimeSafety, RealtimeSafetyHostTest,
                          ::testing::Values (HostBuffer { "VST3", 2048 }, HostBuffer { "LV2", 8192 }),
                          [] (const auto& hostBuffer) { return std::string (hostBuffer.param.format); });
} // namespace
