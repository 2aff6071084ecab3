#pragma once

#include <clap/clap.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// A small CLAP host, written against the CLAP headers alone: it loads a .clap
// module through its clap_entry, creates plug-in instances from its factory
// and drives them as a DAW does. Main-thread calls are made on the thread that
// created the instance; audio is processed on a thread of its own. The host
// offers the extensions a Linux DAW offers: log, thread-check, params, state,
// latency, audio and note ports, gui, timer-support and posix-fd-support.
namespace vexlo::clap_host
{
// A loaded module: dlopen'ed and initialised through clap_entry, and
// deinitialised and closed again when the object goes.
class Module
{
public:
    // nullptr, with error set to one line naming the file, when the file is
    // no CLAP module or its entry refuses to initialise.
    static std::unique_ptr<Module> load (const std::string& path, std::string& error);
    ~Module();

    const clap_plugin_entry_t& entry() const { return *pluginEntry; }
    const clap_plugin_factory_t& factory() const { return *pluginFactory; }
    const std::string& path() const { return modulePath; }

    Module (const Module&) = delete;
    Module& operator= (const Module&) = delete;

private:
    Module() = default;

    std::string modulePath;
    void* handle = nullptr;
    const clap_plugin_entry_t* pluginEntry = nullptr;
    const clap_plugin_factory_t* pluginFactory = nullptr;
};

// One event of a render, at a frame counted from the render's start.
struct Event
{
    enum class Kind
    {
        noteOn,  // a CLAP note event (the CLAP dialect)
        noteOff, // a CLAP note event (the CLAP dialect)
        midi     // raw MIDI bytes (the MIDI dialect)
    };

    int64_t frame = 0;
    Kind kind = Kind::midi;
    int16_t channel = 0; // 0 to 15
    int16_t key = 60;
    double velocity = 1.0;   // note events, 0 to 1
    uint8_t midi[3] {};      // midi events

    static Event noteOn (int64_t frame, int key, double velocity, int channel = 0);
    static Event noteOff (int64_t frame, int key, int channel = 0);
    static Event midiMessage (int64_t frame, uint8_t status, uint8_t data1, uint8_t data2);
};

struct RenderSettings
{
    double sampleRate = 48000.0;
    int64_t totalFrames = 0;
    // The size of each block in turn, repeated when the list runs out: a
    // host's block size may change from one process call to the next.
    std::vector<uint32_t> blockSizes { 512 };
    bool offline = true; // clap.render's offline mode, when the plug-in has it
};

// Two channels of rendered audio.
struct Stereo
{
    std::vector<float> left, right;
};

// A timer the plug-in registered through clap.timer-support.
struct Timer
{
    clap_id id = 0;
    uint32_t periodMs = 0;
    std::chrono::steady_clock::time_point due;
};

// A file descriptor the plug-in registered through clap.posix-fd-support.
struct WatchedFd
{
    int fd = -1;
    clap_posix_fd_flags_t flags = 0;
};

class Instance
{
public:
    // Creates and initialises the plug-in with this ID from the module's
    // factory; nullptr with error set when it cannot.
    static std::unique_ptr<Instance> create (const Module& module, const std::string& pluginId, std::string& error);
    ~Instance(); // deactivates and destroys the plug-in

    const clap_plugin_t& plugin() const { return *clapPlugin; }

    template <typename Extension>
    const Extension* extension (const char* id) const
    {
        return static_cast<const Extension*> (clapPlugin->get_extension (clapPlugin, id));
    }

    // Parameters (main thread).
    std::vector<clap_param_info_t> parameters() const;
    bool parameterValue (clap_id id, double& value) const;
    // Sets values through clap.params' flush, as a host does while the
    // plug-in is not processing.
    bool setParameters (const std::vector<std::pair<clap_id, double>>& values);

    // State (main thread). A save that fails gives an empty vector.
    std::vector<uint8_t> saveState() const;
    bool loadState (const std::vector<uint8_t>& bytes);

    // Renders on a thread of its own, as a host's audio thread, from
    // activation to deactivation. Events must be sorted by frame.
    Stereo render (const std::vector<Event>& events, const RenderSettings& settings);

    // The same, handing each block to consume (on the render's thread)
    // instead of keeping it, so any length renders in the same memory.
    using BlockConsumer = std::function<void (const float* left, const float* right, uint32_t frames)>;
    void render (const std::vector<Event>& events, const RenderSettings& settings, const BlockConsumer& consume);

    // Runs the main-thread work the plug-in asked for: its request_callback,
    // its timers that are due, and its file descriptors that are ready.
    void runMainThreadWork();
    // Does so for a while, sleeping a little between rounds, as a host's
    // event loop does.
    void runMainThreadWorkFor (std::chrono::milliseconds duration);

    // What the plug-in asked of the host so far through its main-thread
    // calls (read them on the main thread).
    std::vector<clap_param_rescan_flags> rescans;
    std::vector<Timer> timers;
    std::vector<WatchedFd> fds;
    int timerCallbacks = 0, fdCallbacks = 0;
    std::vector<std::pair<uint32_t, uint32_t>> resizeRequests;

    // Calls the plug-in may make from any thread.
    int restartRequests() const;
    // Every message the plug-in logged, as "LEVEL: text".
    std::vector<std::string> logMessages() const;

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

private:
    Instance();

    struct HostSide;
    std::unique_ptr<HostSide> host;
    const clap_plugin_t* clapPlugin = nullptr;
};
} // namespace vexlo::clap_host
