/*
 * Drives one run of the test host from its command line. parse() fills the options and checks
 * their ranges, then runTestHost() accepts the legal documents if asked, reads the part, loads the
 * plug-in, and either runs the program and state checks or plays a session: attach, notify,
 * prepare, wait for a voice, render, write the WAV file. Outcomes go to the report stream, and a
 * stage that must succeed and doesn't ends the run. Exit code 2 stands for unusable input, 1 for a
 * failure with the plug-in or the output, 0 for success.
 */
#include "tools/testhost/TestHostOptions.h"

#include "settings/GlobalSettingsDelegate.h"
#include "settings/LegalDocument.h"

namespace Lirava::TestHost
{

// The defaults named here are plain text and must be kept in step by hand: the bundle path is set
// in main(), the velocity of 100 in parse().
juce::String TestHostOptions::usage()
{
    return "usage: lirava_test_host [options]\n"
           "  --plugin PATH          the .vst3 bundle (default: the one this build made)\n"
           "  --host-name NAME       host application name (default Harbrook)\n"
           "  --host-version TEXT    host version (default 15.0)\n"
           "  --part FILE            part file: JSON or lines of \"begin end pitch [phoneme ...]\"\n"
           "  --rate HZ              sample rate (default 48000)\n"
           "  --block N              block size (default 512)\n"
           "  --block-sizes A,B,...  render in blocks of these lengths in turn (each at most --block)\n"
           "  --realtime             render no faster than real time, as an audio device asks\n"
           "  --length SECONDS       length to render (default 2)\n"
           "  --play-from SECONDS    transport plays from here (default 0)\n"
           "  --stopped              transport stopped while rendering\n"
           "  --midi-note P:B:E[:V]  MIDI note P from B to E seconds, velocity V (default 100)\n"
           "  --out FILE.wav         write the rendered audio\n"
           "  --wait-voice SECONDS   before rendering, wait up to this long for a voice to be ready\n"
           "                         (the plug-in reports a latency; set LIRAVA_VOICEBANK_ROOT)\n"
           "  --accept-documents     accept the current legal documents first, in the settings folder\n"
           "                         LIRAVA_SETTINGS_DIR names (required), so the voice may sound\n"
           "  --check                instead of a session, check what a VST3 validator checks: program\n"
           "                         names, and random parameter values through state round trips\n"
           "                         (exit code 1 on any fault)\n";
}

bool TestHostOptions::parse (const juce::StringArray& args, juce::String& error)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // Lists the options that stand alone. A new one must be added here as well as in the chain
        // below, otherwise it would swallow the next argument as its value, or fail with "needs a
        // value" at the end.
        const auto needsValue = arg != "--stopped" && arg != "--accept-documents" && arg != "--check" && arg != "--realtime" && arg != "--help" && arg != "-h";

        if (needsValue && i + 1 >= args.size())
        {
            error = arg + " needs a value";
            return false;
        }

        const auto value = needsValue ? args[i + 1] : juce::String();

        if (needsValue)
            ++i;

        // --stopped shares its field with --play-from, so the later of the two wins; -1 means
        // stopped. Relative paths start at the working directory. Text that is no number reads as
        // 0, so "--block abc" is caught by the range check after the loop.
        if (arg == "--help" || arg == "-h")          help = true;
        else if (arg == "--plugin")                  pluginPath = value;
        else if (arg == "--host-name")               hostName = value;
        else if (arg == "--host-version")            hostVersion = value;
        else if (arg == "--part")                    partFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (arg == "--rate")                    sampleRate = value.getDoubleValue();
        else if (arg == "--block")                   blockSize = value.getIntValue();
        else if (arg == "--length")                  lengthSeconds = value.getDoubleValue();
        else if (arg == "--play-from")               playFromSeconds = value.getDoubleValue();
        else if (arg == "--stopped")                 playFromSeconds = -1.0;
        else if (arg == "--accept-documents")        acceptDocuments = true;
        else if (arg == "--check")                   check = true;
        else if (arg == "--realtime")                realtime = true;
        else if (arg == "--block-sizes")
        {
            juce::StringArray fields;
            fields.addTokens (value, ",", "");
            if (fields.isEmpty())
            {
                error = "--block-sizes wants block lengths of 1 or more";
                return false;
            }
            blockSizes.clear();
            for (const auto& f : fields)
            {
                // containsOnly() is true for an empty string, so the empty field in "512,,256"
                // needs its own test. Signs, blanks and decimals are refused too.
                if (! f.containsOnly ("0123456789") || f.isEmpty() || f.getIntValue() < 1)
                {
                    error = "--block-sizes wants block lengths of 1 or more, got " + value;
                    return false;
                }
                blockSizes.push_back (f.getIntValue());
            }
        }
        else if (arg == "--wait-voice")              waitVoiceSeconds = value.getDoubleValue();
        else if (arg == "--out")                     wavFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (arg == "--midi-note")
        {
            juce::StringArray fields;
            fields.addTokens (value, ":", "");

            // A StringArray index past the end gives an empty string, which reads as 0, so "60"
            // alone can be read here and is then refused by the field count.
            const auto pitch = fields[0].getIntValue();
            const auto begin = fields[1].getDoubleValue();
            const auto end = fields[2].getDoubleValue();
            const auto velocity = fields.size() > 3 ? fields[3].getIntValue() : 100;

            if (fields.size() < 3 || fields.size() > 4 || pitch < 0 || pitch > 127 || begin < 0.0 || end < begin
                || velocity < 1 || velocity > 127)
            {
                error = "--midi-note wants PITCH:BEGIN:END[:VELOCITY], got " + value;
                return false;
            }

            // One option becomes two events on channel 1 with times in seconds: "60:0.5:1" gives a
            // note-on at 0.5 with velocity 100 and a note-off at 1.0. Velocity 0 is refused above
            // because MIDI takes such a note-on as a note-off. Repeated options add to the list.
            midi.push_back ({ begin, juce::MidiMessage::noteOn (1, pitch, (juce::uint8) velocity) });
            midi.push_back ({ end, juce::MidiMessage::noteOff (1, pitch) });
        }
        else
        {
            error = "unknown option " + arg;
            return false;
        }
    }

    if (sampleRate < 8000.0 || sampleRate > 384000.0 || blockSize < 1 || blockSize > 65536
        || lengthSeconds < 0.0 || lengthSeconds > 3600.0 || ! (waitVoiceSeconds >= 0.0 && waitVoiceSeconds <= 600.0))
    {
        error = "rate, block size or length out of range";
        return false;
    }

    // Compared after the loop because --block may follow --block-sizes: with --block 256, the list
    // "128,512" fails on 512.
    for (const auto size : blockSizes)
        if (size > blockSize)
        {
            error = "--block-sizes longer than --block";
            return false;
        }

    return true;
}

bool acceptDocumentsInOwnSettings (juce::String& error)
{
    if (juce::SystemStats::getEnvironmentVariable ("LIRAVA_SETTINGS_DIR", {}).isEmpty())
    {
        error = "--accept-documents needs LIRAVA_SETTINGS_DIR: a settings folder of its own, not the user's";
        return false;
    }

    using namespace Zel::lrva;
    namespace Keys = GlobalSettingsKeys;
    juce::ValueTree editor ("lirava_editor");
    GlobalSettingsDelegate consent (editor);
    // Each answer carries the effective date of the document as it reads now. Terms of use and
    // privacy policy are answered with yes, usage data sharing with no, and areDocumentsAccepted()
    // below must still hold for the call to succeed.
    consent.writeAnswers ({ { Keys::hasAcceptedToEULA, Keys::effectiveDateOfAcceptedEULA, true,
                              readLegalDocument (LegalDocumentKind::termsOfUse).effectiveDate },
                            { Keys::hasAcceptedToUsageAnalytics, Keys::effectiveDateOfAcceptedUsageAnalytics, false,
                              readLegalDocument (LegalDocumentKind::usageDataSharing).effectiveDate },
                            { Keys::hasAcceptedToPrivacyPolicy, Keys::effectiveDateOfAcceptedPrivacyPolicy, true,
                              readLegalDocument (LegalDocumentKind::privacyPolicy).effectiveDate } });
    // Another process may hold the file's lock: the answers are then written when it is free.
    GlobalSettingsFile::waitForQueuedUpdates (10000);
    consent.updateConsentState();
    if (! consent.areDocumentsAccepted())
    {
        error = "the settings folder did not keep the answers";
        return false;
    }
    return true;
}

int runTestHost (const TestHostOptions& options, juce::OutputStream& out)
{
    HostPart part;
    juce::String error;

    // Done before the plug-in is loaded, so the answers are already in the settings folder when it
    // starts.
    if (options.acceptDocuments)
    {
        if (! acceptDocumentsInOwnSettings (error))
        {
            out << "error: " << error << "\n";
            return 2;
        }
        out << "documents: accepted in " << juce::SystemStats::getEnvironmentVariable ("LIRAVA_SETTINGS_DIR", {}) << "\n";
    }

    if (options.partFile != juce::File() && ! HostPart::load (options.partFile, part, error))
    {
        out << "error: " << error << "\n";
        return 2;
    }

    Vst3TestHost host;

    if (! host.load (options.pluginPath, options.sampleRate, options.blockSize, error))
    {
        out << "error: " << error << "\n";
        return 1;
    }

    {
        auto& state = host.getState();
        // Set before attach() below; the lock is needed because the host objects read these fields
        // on whatever thread the plug-in calls from.
        const std::lock_guard<std::mutex> lock (state.lock);
        state.hostName = options.hostName;
        state.hostVersion = options.hostVersion;
    }

    if (options.check)
    {
        int programs = 0;
        const auto programProblems = host.checkProgramNames (&programs);
        // Seeded from the clock, so runs try different values and a fault found once may not show
        // in the next run.
        juce::Random random (juce::Time::currentTimeMillis());
        const auto parameterProblems = host.checkParameterStateRoundTrip (random, 8);

        out << "programs: " << programs << ", " << (programProblems.isEmpty() ? juce::String ("all named") : programProblems.joinIntoString ("; ")) << "\n";
        out << "parameters through state round trips: " << (parameterProblems.isEmpty() ? juce::String ("ok") : juce::String ("faults")) << "\n";
        for (const auto& problem : parameterProblems)
            out << "  " << problem << "\n";
        return programProblems.isEmpty() && parameterProblems.isEmpty() ? 0 : 1;
    }

    host.setPart (part);

    out << "plugin: " << host.getInstance()->getName() << "\n";

    auto plugin = host.queryPluginObject();
    out << "singing-voice extension: " << (plugin ? "found" : "missing") << "\n";

    if (! plugin || ! host.attach())
    {
        out << "error: the plug-in does not answer the singing-voice extension\n";
        return 1;
    }

    out << "host: " << options.hostName << " " << options.hostVersion << "\n";
    out << "notes given: " << (int) part.notes.size() << "\n";

    // Taken before the notification because earlier calls count as well: with 2 pulls so far, only
    // a third is taken as the answer to it. The counter rises at the start of getNotes(), and a
    // "no" is reported without ending the run.
    const auto pullsBefore = host.getState().getNotesCalls.load();
    host.notifySequenceChanged();
    const auto pulled = Vst3TestHost::waitUntil ([&] { return host.getState().getNotesCalls.load() > pullsBefore; });
    out << "notes pulled after notification: " << (pulled ? "yes" : "no") << "\n";

    // A fresh preparation stores the host's notes again before rendering.
    host.getInstance()->prepareToPlay (options.sampleRate, options.blockSize);

    if (options.waitVoiceSeconds > 0.0)
    {
        // Probe inside the first sung note, so the voice is known to hold the part.
        double probe = -1.0;
        // Takes the midpoint of the first note that isn't a rest: 1.0 to 2.0 s gives 1.5. If the
        // part has none, the probe stays at -1.
        for (const auto& n : part.notes)
            if (n.note.isRest == 0)
            {
                probe = 0.5 * (n.note.beginTime + n.note.endTime);
                break;
            }
        // Seconds become milliseconds, 2.5 to 2500. A latency of 0 or less is taken as no voice,
        // which is reported but changes neither the steps that follow nor the exit code.
        const auto latency = host.waitForVoice (juce::roundToInt (options.waitVoiceSeconds * 1000.0), probe);
        if (latency > 0)
            out << "voice ready: yes, latency " << latency << " samples\n";
        else
            out << "voice ready: no, none after " << options.waitVoiceSeconds << " s (rendering anyway)\n";
    }
    host.setBlockSizes (options.blockSizes);
    host.setPacedInRealTime (options.realtime);
    // A negative start stands for a stopped transport, as --stopped sets it. The MIDI events are
    // handed over in option order, not sorted by time here.
    const auto audio = host.render (options.lengthSeconds, options.playFromSeconds, options.midi);

    out << "rendered: " << audio.getNumSamples() << " samples, " << audio.getNumChannels() << " channels at "
        << options.sampleRate << " Hz, peak " << juce::String (audio.getMagnitude (0, audio.getNumSamples()), 6) << "\n";

    if (options.wavFile != juce::File())
    {
        if (! Vst3TestHost::writeWav (options.wavFile, audio, options.sampleRate, error))
        {
            out << "error: " << error << "\n";
            return 1;
        }

        out << "wrote: " << options.wavFile.getFullPathName() << "\n";
    }

    return 0;
}

} // namespace Lirava::TestHost
