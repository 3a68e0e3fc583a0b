// A small console host: loads the built plug-in bundle (VST3 or LV2) through JUCE's own hosting,
// optionally restores a state block, plays a script of MIDI through processBlock block by block and
// prints every MIDI message that comes back, so tests can compare the bytes a real host would see.
//
// Usage: vexlo_host --format VST3|LV2 --plugin PATH [--rate HZ] [--block N] [--blocks N]
//                   [--state HEX] [--state-at BLOCK:HEX]... [--in BLOCK[@SAMPLE]:HEXBYTES]...
//                   [--deactivate-at BLOCK]... [--print-state] [--editor-seconds S]
// --in places a message at that sample of the block (0 unless given).
// --state gives the plug-in's own state bytes; the host wraps them as a host of that format keeps
// them in its project (VST3: the component state inside JUCE's host XML; LV2: the state string of
// the plug-in's preset), so they reach the plug-in's setStateInformation exactly as given.
// --state-at restores a state between blocks, before the block given, as a host does when the user
// picks another preset while playing.
// --print-state prints the plug-in's own state bytes after the last block, unwrapped the same way.
// --deactivate-at deactivates the plug-in before the block given and activates it again, as a host
// does when the user switches it off and on (releaseResources, then prepareToPlay).
// Output: one line "block N: XX XX XX, XX XX XX" for every block that produced MIDI; a message
// that stands at a sample other than the block's first carries it as "XX XX XX@SAMPLE".
//
// Benchmark mode: vexlo_host --format VST3 --plugin PATH --state HEX --bench BLOCKS
// plays a 4-note chord struck every 5 blocks (keys 60 and 62 in turn, each released 7 blocks after
// its strike, when its strummed notes have all sounded) with the bank that --state selects, then
// the same input with no bank selected, in alternating rounds on the one instance, and prints the
// median per-block time of processBlock for each and their ratio. The bank, the strum and the
// velocities come from the user's data.json, which the caller prepares (tests/host/host_bench.py).
// --reference VST3PATH adds a third contender to the rounds, another VST3 plug-in given the same
// input (the minimal JUCE MIDI effect of tests/host/minimal), and prints the ratio to it.
//
// --run-ms N keeps the message loop running N ms after the last block (the plug-in's start-up work
// runs 3 s after it is built). --unload then deletes the instance and unloads the module as a host
// closing a project does, and prints how long each took, how many threads the process has before
// loading and after unloading, and whether the library is still mapped; --linger-ms N waits that
// long afterwards, so that plug-in code still running in the unmapped library would crash the host.
#include <JuceHeader.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <thread>
#include <vector>

namespace
{
juce::String hexOf (const juce::uint8* data, int size)
{
    juce::StringArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.add (juce::String::toHexString ((int) data[i]).paddedLeft ('0', 2).toUpperCase());
    return bytes.joinIntoString (" ");
}

juce::MemoryBlock bytesOfHex (const juce::String& hex)
{
    juce::MemoryBlock block;
    block.loadFromHexString (hex);
    return block;
}

// The LV2 preset names the plug-in's state as one string property; its value is the state in
// JUCE's base-64 form.
const juce::String lv2StateProperty = "StateString> \"";

// The VST3 wrapper appends a private trailer (bypass) after the plug-in's own bytes.
juce::MemoryBlock withoutVst3Trailer (const juce::MemoryBlock& component)
{
    const juce::String magic ("JUCEPrivateData");
    const auto size = component.getSize();
    const auto* bytes = static_cast<const char*> (component.getData());
    const auto magicSize = (size_t) magic.length();

    if (size < magicSize + 16 || juce::String (bytes + size - magicSize, magicSize) != magic)
        return component;

    juce::uint64 privateSize = 0;
    std::memcpy (&privateSize, bytes + size - magicSize - 8, 8);
    const auto ownSize = size - magicSize - 8 - (size_t) privateSize - 8;
    return juce::MemoryBlock (bytes, ownSize);
}

juce::MemoryBlock wrapState (const juce::String& format, juce::AudioPluginInstance& plugin,
                             const juce::MemoryBlock& own)
{
    if (format == "VST3")
    {
        juce::XmlElement xml ("VST3PluginState");
        xml.createNewChildElement ("IComponent")->addTextElement (own.toBase64Encoding());
        juce::MemoryBlock wrapped;
        juce::AudioProcessor::copyXmlToBinary (xml, wrapped);
        return wrapped;
    }

    // LV2: the plug-in's current preset with its state string replaced.
    juce::MemoryBlock current;
    plugin.getStateInformation (current);
    const auto text = current.toString();
    const auto start = text.indexOf (lv2StateProperty);
    if (start < 0)
        return {};
    const auto valueStart = start + lv2StateProperty.length();
    const auto valueEnd = text.indexOf (valueStart, "\"");
    const auto replaced = text.substring (0, valueStart) + own.toBase64Encoding() + text.substring (valueEnd);
    return juce::MemoryBlock (replaced.toRawUTF8(), replaced.getNumBytesAsUTF8());
}

juce::MemoryBlock unwrapState (const juce::String& format, const juce::MemoryBlock& wrapped)
{
    juce::MemoryBlock own;

    if (format == "VST3")
    {
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (wrapped.getData(), (int) wrapped.getSize()))
            if (auto* component = xml->getChildByName ("IComponent"))
                own.fromBase64Encoding (component->getAllSubText());
        return withoutVst3Trailer (own);
    }

    const auto text = wrapped.toString();
    const auto start = text.indexOf (lv2StateProperty);
    if (start >= 0)
    {
        const auto valueStart = start + lv2StateProperty.length();
        own.fromBase64Encoding (text.substring (valueStart, text.indexOf (valueStart, "\"")));
    }
    return own;
}

// The input of one cycle of the benchmark: 10 blocks, two strikes and two releases.
std::vector<juce::MidiBuffer> benchmarkCycle()
{
    std::vector<juce::MidiBuffer> cycle (10);
    for (int block = 0; block < 10; ++block)
    {
        const int key = block < 5 ? 60 : 62;
        if (block % 5 == 0)
            cycle[(size_t) block].addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 0);
        if (block % 5 == 2) // the other key's strike was 7 blocks ago
            cycle[(size_t) block].addEvent (juce::MidiMessage::noteOff (1, key == 60 ? 62 : 60), 0);
    }
    return cycle;
}

// Nanoseconds per block of processBlock over `blocks` blocks of the benchmark cycle.
double timeBlocks (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& audio, int blocks,
                   const std::vector<juce::MidiBuffer>& cycle)
{
    juce::MidiBuffer midi;
    midi.ensureSize (2048);
    std::chrono::nanoseconds total { 0 };

    for (int block = 0; block < blocks; ++block)
    {
        midi = cycle[(size_t) block % cycle.size()];
        const auto start = std::chrono::steady_clock::now();
        {
            const juce::ScopedLock lock (plugin.getCallbackLock());
            plugin.processBlock (audio, midi);
        }
        total += std::chrono::steady_clock::now() - start;

        // The host's message thread, which delivers the plug-in's key and note changes.
        if (block % 64 == 63)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    return (double) total.count() / blocks;
}

int runBenchmark (const juce::String& format, juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& audio,
                  const juce::MemoryBlock& bankState, int blocks, juce::AudioPluginInstance* reference);

int threadCount() { return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories); }

bool isMapped (const juce::String& bundle)
{
    std::ifstream maps ("/proc/self/maps");
    std::string line;
    while (std::getline (maps, line))
        if (juce::String (line).contains (bundle))
            return true;
    return false;
}

int fail (const juce::String& message)
{
    std::cerr << "vexlo_host: " << message << std::endl;
    return 2;
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::String& format, const juce::String& path,
                                                       double rate, int block, juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> found;

    if (format == "VST3")
    {
        juce::VST3PluginFormat vst3;
        vst3.findAllTypesForFile (found, path);
        if (found.isEmpty())
        {
            error = "no VST3 plug-in in " + path;
            return {};
        }
        return vst3.createInstanceFromDescription (*found[0], rate, block, error);
    }

    if (format == "LV2")
    {
        static juce::LV2PluginFormat lv2; // keeps its lilv world alive for the instance
        const juce::File bundle (path);
        const auto uris = lv2.searchPathsForPlugins (
            juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), true, false);
        for (const auto& uri : uris)
            lv2.findAllTypesForFile (found, uri);

        for (auto* description : found)
            if (description->name == "DorvVexlo")
                return lv2.createInstanceFromDescription (*description, rate, block, error);

        error = "no LV2 plug-in named DorvVexlo in " + path;
        return {};
    }

    error = "unknown format " + format;
    return {};
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;

    juce::String format, path, stateHex, referencePath;
    double rate = 48000.0;
    int blockSize = 480;
    int numBlocks = 10;
    int benchBlocks = 0;
    bool printState = false;
    bool unload = false;
    int runMs = 0, lingerMs = 0;
    double editorSeconds = 0.0;
    std::multimap<int, std::pair<int, juce::MemoryBlock>> input; // block: sample, bytes
    std::set<int> deactivations;
    std::multimap<int, juce::MemoryBlock> stateChanges;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const auto value = [&]() -> juce::String { return i + 1 < argc ? juce::String (argv[++i]) : juce::String(); };

        if (arg == "--format")
            format = value();
        else if (arg == "--plugin")
            path = value();
        else if (arg == "--rate")
            rate = value().getDoubleValue();
        else if (arg == "--block")
            blockSize = value().getIntValue();
        else if (arg == "--blocks")
            numBlocks = value().getIntValue();
        else if (arg == "--state")
            stateHex = value();
        else if (arg == "--bench")
            benchBlocks = value().getIntValue();
        else if (arg == "--reference")
            referencePath = value();
        else if (arg == "--print-state")
            printState = true;
        else if (arg == "--state-at")
        {
            const auto spec = value();
            stateChanges.emplace (spec.upToFirstOccurrenceOf (":", false, false).getIntValue(),
                                  bytesOfHex (spec.fromFirstOccurrenceOf (":", false, false)));
        }

        else if (arg == "--run-ms")
            runMs = value().getIntValue();
        else if (arg == "--unload")
            unload = true;
        else if (arg == "--linger-ms")
            lingerMs = value().getIntValue();
        else if (arg == "--editor-seconds")
            editorSeconds = value().getDoubleValue();
        else if (arg == "--in")
        {
            const auto spec = value();
            const auto where = spec.upToFirstOccurrenceOf (":", false, false);
            input.emplace (where.upToFirstOccurrenceOf ("@", false, false).getIntValue(),
                           std::make_pair (where.fromFirstOccurrenceOf ("@", false, false).getIntValue(),
                                           bytesOfHex (spec.fromFirstOccurrenceOf (":", false, false))));
        }
        else if (arg == "--deactivate-at")
            deactivations.insert (value().getIntValue());
        else
            return fail ("unknown argument " + arg);
    }

    if (format.isEmpty() || path.isEmpty() || rate <= 0.0 || blockSize <= 0)
        return fail ("usage: --format VST3|LV2 --plugin PATH [--rate HZ] [--block N] [--blocks N] [--state HEX] [--in "
                     "BLOCK:HEX]...");

    const auto threadsBefore = threadCount();
    juce::String error;
    auto plugin = loadPlugin (format, path, rate, blockSize, error);
    if (plugin == nullptr)
        return fail ("could not load: " + error);

    std::cout << "loaded " << plugin->getName() << " midi-in " << plugin->acceptsMidi() << " midi-out "
              << plugin->producesMidi() << std::endl;

    if (stateHex.isNotEmpty())
    {
        const auto state = wrapState (format, *plugin, bytesOfHex (stateHex));
        if (state.isEmpty())
            return fail ("the plug-in's state cannot be wrapped for " + format);
        plugin->setStateInformation (state.getData(), (int) state.getSize());
    }

    plugin->setRateAndBufferSizeDetails (rate, blockSize);
    plugin->prepareToPlay (rate, blockSize);

    const int channels = juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
    juce::AudioBuffer<float> audio (juce::jmax (1, channels), blockSize);

    if (benchBlocks > 0)
    {
        std::unique_ptr<juce::AudioPluginInstance> reference;
        if (referencePath.isNotEmpty())
        {
            reference = loadPlugin ("VST3", referencePath, rate, blockSize, error);
            if (reference == nullptr)
                return fail ("could not load the reference: " + error);
            reference->setRateAndBufferSizeDetails (rate, blockSize);
            reference->prepareToPlay (rate, blockSize);
        }
        const auto result = runBenchmark (format, *plugin, audio, bytesOfHex (stateHex), benchBlocks, reference.get());
        if (reference != nullptr)
            reference->releaseResources();
        plugin->releaseResources();
        plugin.reset();
        return result;
    }

    for (int block = 0; block < numBlocks; ++block)
    {
        const auto changes = stateChanges.equal_range (block);
        for (auto it = changes.first; it != changes.second; ++it)
        {
            const auto state = wrapState (format, *plugin, it->second);
            if (state.isEmpty())
                return fail ("the plug-in's state cannot be wrapped for " + format);
            plugin->setStateInformation (state.getData(), (int) state.getSize());
        }

        if (deactivations.count (block) > 0)
        {
            plugin->releaseResources();
            plugin->prepareToPlay (rate, blockSize);
        }

        juce::MidiBuffer midi;
        const auto range = input.equal_range (block);
        for (auto it = range.first; it != range.second; ++it)
            midi.addEvent (it->second.second.getData(), (int) it->second.second.getSize(), it->second.first);

        audio.clear();
        {
            const juce::ScopedLock lock (plugin->getCallbackLock());
            plugin->processBlock (audio, midi);
        }

        juce::StringArray messages;
        for (const auto metadata : midi)
            messages.add (hexOf (metadata.data, metadata.numBytes) +
                          (metadata.samplePosition != 0 ? "@" + juce::String (metadata.samplePosition) : ""));

        if (!messages.isEmpty())
            std::cout << "block " << block << ": " << messages.joinIntoString (", ") << std::endl;

        // Let the plug-in's posted messages run, as a host's message thread would between blocks.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    if (printState)
    {
        juce::MemoryBlock wrapped;
        plugin->getStateInformation (wrapped);
        const auto state = unwrapState (format, wrapped);
        std::cout << "state: " << hexOf (static_cast<const juce::uint8*> (state.getData()), (int) state.getSize())
                  << std::endl;
    }

    if (runMs > 0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (runMs);
    if (editorSeconds > 0.0)
    {
        // The plug-in's window in a window of the host, held open for a person or a script to see.
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        if (editor == nullptr)
            return fail ("the plug-in made no editor");
        juce::DocumentWindow window ("vexlo_host editor", juce::Colours::black, 0, true);
        window.setUsingNativeTitleBar (true);
        window.setContentNonOwned (editor.get(), true);
        window.setTopLeftPosition (40, 40);
        window.setVisible (true);
        std::cout << "editor " << editor->getWidth() << "x" << editor->getHeight() << std::endl;
        juce::MessageManager::getInstance()->runDispatchLoopUntil ((int) (editorSeconds * 1000.0));
        window.clearContentComponent();
        editor.reset();
        std::cout << "editor closed" << std::endl;
    }

    plugin->releaseResources();

    using Clock = std::chrono::steady_clock;
    const auto since = [] (Clock::time_point start)
    { return (long) std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count(); };

    auto start = Clock::now();
    plugin.reset();
    if (unload)
        std::cout << "deleted in " << since (start) << " ms" << std::endl;

    if (unload)
    {
        // Releases every module the format keeps open (JUCE's handle cache is deleted at shutdown).
        start = Clock::now();
        juce::DeletedAtShutdown::deleteAll();
        std::cout << "unloaded in " << since (start) << " ms" << std::endl;
        std::cout << "threads before " << threadsBefore << " after " << threadCount() << std::endl;
        std::cout << "mapped " << (isMapped (juce::File (path).getFileName()) ? "yes" : "no") << std::endl;
        std::this_thread::sleep_for (std::chrono::milliseconds (lingerMs));
        std::cout << "exit" << std::endl;
    }
    return 0;
}

namespace
{
int runBenchmark (const juce::String& format, juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& audio,
                  const juce::MemoryBlock& bankState, int blocks, juce::AudioPluginInstance* reference)
{
    const auto cycle = benchmarkCycle();
    const auto withBank = wrapState (format, plugin, bankState);
    const auto withoutBank = wrapState (format, plugin, bytesOfHex ("0000000000000000"));
    if (bankState.getSize() != 8 || withBank.isEmpty() || withoutBank.isEmpty())
        return fail ("--bench needs --state with the 8 bytes of a bank reference");

    // Alternating rounds on the one instance, so drifts of the machine hit both alike.
    constexpr int rounds = 15;
    std::vector<double> bank, none, minimal;
    for (int round = 0; round < rounds; ++round)
    {
        plugin.setStateInformation (withBank.getData(), (int) withBank.getSize());
        timeBlocks (plugin, audio, 200, cycle); // warm-up; also ends the strikes of the last round
        bank.push_back (timeBlocks (plugin, audio, blocks, cycle));

        plugin.setStateInformation (withoutBank.getData(), (int) withoutBank.getSize());
        timeBlocks (plugin, audio, 200, cycle);
        none.push_back (timeBlocks (plugin, audio, blocks, cycle));

        if (reference != nullptr)
        {
            timeBlocks (*reference, audio, 200, cycle);
            minimal.push_back (timeBlocks (*reference, audio, blocks, cycle));
        }
    }

    const auto median = [] (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        return values[values.size() / 2];
    };
    const auto withBankNs = median (bank), withoutBankNs = median (none);
    std::cout << "bench 4-note chord every 5 blocks: " << juce::roundToInt (withBankNs) << " ns per block" << std::endl;
    std::cout << "bench no bank selected: " << juce::roundToInt (withoutBankNs) << " ns per block" << std::endl;
    std::cout << "bench ratio: " << juce::String (withBankNs / withoutBankNs, 3) << std::endl;
    if (!minimal.empty())
    {
        const auto minimalNs = median (minimal);
        std::cout << "bench minimal JUCE MIDI effect: " << juce::roundToInt (minimalNs) << " ns per block" << std::endl;
        std::cout << "bench ratio to the minimal effect: " << juce::String (withBankNs / minimalNs, 3) << std::endl;
    }
    return 0;
}
} // namespace
