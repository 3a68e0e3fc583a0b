// A small console host: loads the built plug-in bundle (VST3 or LV2) through JUCE's own hosting,
// optionally restores a state block, plays a script of MIDI through processBlock block by block and
// prints every MIDI message that comes back, so tests can compare the bytes a real host would see.
//
// Usage: vexlo_host --format VST3|LV2 --plugin PATH [--rate HZ] [--block N] [--blocks N]
//                   [--state HEX] [--in BLOCK:HEXBYTES]... [--print-state] [--editor-seconds S]
// --state gives the plug-in's own state bytes; the host wraps them as a host of that format keeps
// them in its project (VST3: the component state inside JUCE's host XML; LV2: the state string of
// the plug-in's preset), so they reach the plug-in's setStateInformation exactly as given.
// --print-state prints the plug-in's own state bytes after the last block, unwrapped the same way.
// Output: one line "block N: XX XX XX, XX XX XX" for every block that produced MIDI.
#include <JuceHeader.h>

#include <iostream>
#include <map>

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

    juce::String format, path, stateHex;
    double rate = 48000.0;
    int blockSize = 480;
    int numBlocks = 10;
    bool printState = false;
    double editorSeconds = 0.0;
    std::multimap<int, juce::MemoryBlock> input;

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
        else if (arg == "--print-state")
            printState = true;
        else if (arg == "--editor-seconds")
            editorSeconds = value().getDoubleValue();
        else if (arg == "--in")
        {
            const auto spec = value();
            input.emplace (spec.upToFirstOccurrenceOf (":", false, false).getIntValue(),
                           bytesOfHex (spec.fromFirstOccurrenceOf (":", false, false)));
        }
        else
            return fail ("unknown argument " + arg);
    }

    if (format.isEmpty() || path.isEmpty() || rate <= 0.0 || blockSize <= 0)
        return fail ("usage: --format VST3|LV2 --plugin PATH [--rate HZ] [--block N] [--blocks N] [--state HEX] [--in "
                     "BLOCK:HEX]...");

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

    for (int block = 0; block < numBlocks; ++block)
    {
        juce::MidiBuffer midi;
        const auto range = input.equal_range (block);
        for (auto it = range.first; it != range.second; ++it)
            midi.addEvent (it->second.getData(), (int) it->second.getSize(), 0);

        audio.clear();
        {
            const juce::ScopedLock lock (plugin->getCallbackLock());
            plugin->processBlock (audio, midi);
        }

        juce::StringArray messages;
        for (const auto metadata : midi)
            messages.add (hexOf (metadata.data, metadata.numBytes));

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
    plugin.reset();
    return 0;
}
