#include "ClapHost.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <poll.h>

namespace vexlo::clap_host
{
//==============================================================================
std::unique_ptr<Module> Module::load (const std::string& path, std::string& error)
{
    // Held by a unique_ptr from the start, so every early return below runs ~Module, which undoes
    // just the steps whose pointers have been set. The constructor is private, which rules out
    // std::make_unique here.
    std::unique_ptr<Module> module (new Module());
    module->modulePath = path;
    module->handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (module->handle == nullptr)
    {
        // dlerror clears its message when it is called, so the result is kept and tested rather
        // than fetched twice.
        const auto* reason = dlerror();
        error = "cannot load " + path + ": " + (reason != nullptr ? reason : "unknown error");
        return nullptr;
    }

    module->pluginEntry = static_cast<const clap_plugin_entry_t*> (dlsym (module->handle, "clap_entry"));

    if (module->pluginEntry == nullptr)
    {
        error = path + " has no clap_entry";
        return nullptr;
    }

    if (! clap_version_is_compatible (module->pluginEntry->clap_version))
    {
        error = path + " is built for an incompatible CLAP version";
        // A non-null pluginEntry tells ~Module that init succeeded and deinit is owed. Here init
        // has not run, so the pointer is cleared and the destructor only closes the library.
        module->pluginEntry = nullptr;
        return nullptr;
    }

    if (! module->pluginEntry->init (path.c_str()))
    {
        error = "the clap_entry of " + path + " refused to initialise";
        // init returned false, so deinit must not follow; clearing the pointer prevents it.
        module->pluginEntry = nullptr;
        return nullptr;
    }

    module->pluginFactory = static_cast<const clap_plugin_factory_t*> (
        module->pluginEntry->get_factory (CLAP_PLUGIN_FACTORY_ID));

    // Unlike the failures above, this one leaves pluginEntry set: init has succeeded, so the
    // destructor has to call deinit before closing the library.
    if (module->pluginFactory == nullptr)
    {
        error = path + " offers no plug-in factory";
        return nullptr;
    }

    return module;
}

Module::~Module()
{
    // deinit is code inside the library, so it has to run before dlclose may unmap it.
    if (pluginEntry != nullptr)
        pluginEntry->deinit();

    if (handle != nullptr)
        dlclose (handle);
}

//==============================================================================
Event Event::noteOn (int64_t frame, int key, double velocity, int channel)
{
    Event e;
    e.frame = frame;
    e.kind = Kind::noteOn;
    e.key = (int16_t) key;
    e.channel = (int16_t) channel;
    e.velocity = velocity;
    return e;
}

Event Event::noteOff (int64_t frame, int key, int channel)
{
    // Shares the field setup of noteOn and then changes the kind; the release velocity is always
    // 0.
    Event e = noteOn (frame, key, 0.0, channel);
    e.kind = Kind::noteOff;
    return e;
}

Event Event::midiMessage (int64_t frame, uint8_t status, uint8_t data1, uint8_t data2)
{
    // Only the frame, kind and bytes are set. The channel and key fields keep their defaults and
    // are not read for this kind, because the channel is already part of the status byte.
    Event e;
    e.frame = frame;
    e.kind = Kind::midi;
    e.midi[0] = status;
    e.midi[1] = data1;
    e.midi[2] = data2;
    return e;
}

//==============================================================================
namespace
{
// One flag per thread: render sets it on the thread it starts, so the thread-check extension can
// answer without knowing any thread ID. Other threads, including ones the plug-in starts itself,
// read false.
thread_local bool onAudioThread = false;

// Storage for any one event the host sends.
union AnyEvent
{
    clap_event_header_t header;
    clap_event_note_t note;
    clap_event_midi_t midi;
    clap_event_param_value_t paramValue;
};

// An input event list over a vector of events.
struct InputEvents
{
    explicit InputEvents (const std::vector<AnyEvent>& events) : events (events)
    {
        list.ctx = this;
        // A lambda without captures converts to the plain function pointer CLAP expects, which is
        // why the object is reached through ctx.
        list.size = [] (const clap_input_events_t* l) {
            return (uint32_t) static_cast<const InputEvents*> (l->ctx)->events.size();
        };
        list.get = [] (const clap_input_events_t* l, uint32_t index) -> const clap_event_header_t* {
            const auto& all = static_cast<const InputEvents*> (l->ctx)->events;
            // An index past the end gives a null pointer rather than a read outside the vector.
            return index < all.size() ? &all[index].header : nullptr;
        };
    }

    const std::vector<AnyEvent>& events;
    clap_input_events_t list {};
};

// An output event list that takes every event and keeps none.
struct OutputEvents
{
    OutputEvents()
    {
        list.ctx = this;
        // Returning true tells the plug-in that its event was accepted, so it has no reason to
        // retry, although the event is dropped here.
        list.try_push = [] (const clap_output_events_t*, const clap_event_header_t*) { return true; };
    }

    clap_output_events_t list {};
};

// size must be that of the concrete event struct, not of AnyEvent, since the plug-in may use it to
// know how much it can read. time is a frame offset within the block.
clap_event_header_t headerFor (uint32_t size, uint16_t type, uint32_t time)
{
    clap_event_header_t h {};
    h.size = size;
    h.time = time;
    h.space_id = CLAP_CORE_EVENT_SPACE_ID;
    h.type = type;
    h.flags = 0;
    return h;
}

// time is relative to the current block, not to the render; the caller does that conversion. The
// event kind picks the dialect, so a render can mix CLAP notes and raw MIDI.
AnyEvent toClapEvent (const Event& e, uint32_t time)
{
    AnyEvent any {};

    if (e.kind == Event::Kind::midi)
    {
        any.midi.header = headerFor (sizeof (clap_event_midi_t), CLAP_EVENT_MIDI, time);
        any.midi.port_index = 0;
        std::memcpy (any.midi.data, e.midi, 3);
    }
    else
    {
        const auto type = e.kind == Event::Kind::noteOn ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF;
        any.note.header = headerFor (sizeof (clap_event_note_t), (uint16_t) type, time);
        // -1 means that the host assigns no note ID, so a note-off is matched to its note by port,
        // channel and key.
        any.note.note_id = -1;
        any.note.port_index = 0;
        any.note.channel = e.channel;
        any.note.key = e.key;
        any.note.velocity = e.velocity;
    }

    return any;
}
} // namespace

//==============================================================================
// The host as the plug-in sees it: the clap_host_t it was created with and the
// host extensions it asks for. Every callback finds its instance through
// host_data.
struct Instance::HostSide
{
    // The thread that constructs this object becomes the main thread for thread-check, so
    // Instance::create has to be called on the thread that will make the later main-thread calls.
    explicit HostSide (Instance& owner) : owner (owner), mainThread (std::this_thread::get_id())
    {
        host.clap_version = CLAP_VERSION;
        // Set before the plug-in gets the host pointer, because from() dereferences it in the
        // callbacks, and these may already come during create_plugin or init.
        host.host_data = this;
        host.name = "vexlo-clap-host";
        host.vendor = "kelvor-audio";
        host.url = "";
        host.version = "1.0.0";
        host.get_extension = getExtension;
        // Restarts are only counted; nothing here deactivates and reactivates the plug-in. The
        // counter is atomic because this request may come from any thread.
        host.request_restart = [] (const clap_host_t* h) { from (h).restarts++; };
        // Nothing to wake up: processing happens only inside render, which runs through all its
        // blocks regardless.
        host.request_process = [] (const clap_host_t*) {};
        // Only raises a flag, as the request may come from any thread while on_main_thread has to
        // run on the main one. Several requests before the next runMainThreadWork merge into one
        // call.
        host.request_callback = [] (const clap_host_t* h) { from (h).callbackRequested = true; };
    }

    static HostSide& from (const clap_host_t* h) { return *static_cast<HostSide*> (h->host_data); }

    bool isMainThread() const { return std::this_thread::get_id() == mainThread; }

    void log (clap_log_severity severity, const char* message)
    {
        static const char* names[] = { "DEBUG", "INFO", "WARNING", "ERROR", "FATAL", "HOST_MISBEHAVING",
                                       "PLUGIN_MISBEHAVING" };
        // The severity comes from the plug-in, so it is checked against the seven names before it
        // is used as an index.
        const auto* name = severity >= 0 && severity < 7 ? names[severity] : "UNKNOWN";
        // Plug-ins may log from the audio thread too, so the list is guarded here and in
        // logMessages.
        const std::lock_guard<std::mutex> lock (logLock);
        logged.push_back (std::string (name) + ": " + (message != nullptr ? message : ""));
    }

    // The tables are static and shared by all instances, so the pointers stay valid however long a
    // plug-in keeps them. They hold no state of their own: their callbacks find the instance
    // through the host pointer they receive.
    static const void* getExtension (const clap_host_t*, const char* id)
    {
        static const clap_host_log_t logExtension { [] (const clap_host_t* h, clap_log_severity s, const char* m) {
            from (h).log (s, m);
        } };

        static const clap_host_thread_check_t threadCheck {
            [] (const clap_host_t* h) { return from (h).isMainThread(); },
            [] (const clap_host_t*) { return onAudioThread; }
        };

        // Rescan flags go straight into the owner's unguarded list, as rescan is a main-thread
        // call. A flush request may come from another thread, so it sets an atomic flag that
        // runMainThreadWork picks up.
        static const clap_host_params_t params {
            [] (const clap_host_t* h, clap_param_rescan_flags flags) { from (h).owner.rescans.push_back (flags); },
            [] (const clap_host_t*, clap_id, clap_param_clear_flags) {},
            [] (const clap_host_t* h) { from (h).flushRequested = true; }
        };

        static const clap_host_state_t state { [] (const clap_host_t*) {} };
        static const clap_host_latency_t latency { [] (const clap_host_t*) {} };
        static const clap_host_audio_ports_t audioPorts { [] (const clap_host_t*, uint32_t) { return false; },
                                                          [] (const clap_host_t*, uint32_t) {} };
        // The two dialects match what toClapEvent can produce: CLAP note events and raw MIDI.
        static const clap_host_note_ports_t notePorts {
            [] (const clap_host_t*) -> uint32_t { return CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI; },
            [] (const clap_host_t*, uint32_t) {}
        };

        static const clap_host_gui_t gui {
            [] (const clap_host_t*) {},
            [] (const clap_host_t* h, uint32_t width, uint32_t height) {
                // The size is recorded for the caller to read and reported as accepted; no window
                // is resized here.
                from (h).owner.resizeRequests.emplace_back (width, height);
                return true;
            },
            [] (const clap_host_t*) { return false; },
            [] (const clap_host_t*) { return false; },
            [] (const clap_host_t*, bool) {}
        };

        static const clap_host_timer_support_t timerSupport {
            [] (const clap_host_t* h, uint32_t periodMs, clap_id* timerId) {
                auto& side = from (h);
                // IDs count up from 1 within each instance. The first call falls due one full
                // period after registration, and only happens once runMainThreadWork runs.
                const auto id = side.nextTimerId++;
                side.owner.timers.push_back (
                    { id, periodMs, std::chrono::steady_clock::now() + std::chrono::milliseconds (periodMs) });
                *timerId = id;
                return true;
            },
            [] (const clap_host_t* h, clap_id timerId) {
                auto& timers = from (h).owner.timers;
                const auto before = timers.size();
                timers.erase (std::remove_if (timers.begin(), timers.end(),
                                              [timerId] (const Timer& t) { return t.id == timerId; }),
                              timers.end());
                // The length changes only if the ID was present, so unregistering an unknown timer
                // reports false.
                return timers.size() != before;
            }
        };

        static const clap_host_posix_fd_support_t fdSupport {
            [] (const clap_host_t* h, int fd, clap_posix_fd_flags_t flags) {
                auto& fds = from (h).owner.fds;
                // A descriptor can be watched once. Registering it again is refused and leaves the
                // existing flags alone; changing them is what the modify callback below is for.
                for (const auto& w : fds)
                    if (w.fd == fd)
                        return false;
                fds.push_back ({ fd, flags });
                return true;
            },
            [] (const clap_host_t* h, int fd, clap_posix_fd_flags_t flags) {
                for (auto& w : from (h).owner.fds)
                    if (w.fd == fd)
                    {
                        w.flags = flags;
                        return true;
                    }
                return false;
            },
            [] (const clap_host_t* h, int fd) {
                auto& fds = from (h).owner.fds;
                const auto before = fds.size();
                fds.erase (std::remove_if (fds.begin(), fds.end(), [fd] (const WatchedFd& w) { return w.fd == fd; }),
                           fds.end());
                return fds.size() != before;
            }
        };

        // Makes the comparisons below compare text; comparing two const char pointers would
        // compare addresses.
        const std::string name (id);

        if (name == CLAP_EXT_LOG)
            return &logExtension;
        if (name == CLAP_EXT_THREAD_CHECK)
            return &threadCheck;
        if (name == CLAP_EXT_PARAMS)
            return &params;
        if (name == CLAP_EXT_STATE)
            return &state;
        if (name == CLAP_EXT_LATENCY)
            return &latency;
        if (name == CLAP_EXT_AUDIO_PORTS)
            return &audioPorts;
        if (name == CLAP_EXT_NOTE_PORTS)
            return &notePorts;
        if (name == CLAP_EXT_GUI)
            return &gui;
        if (name == CLAP_EXT_TIMER_SUPPORT)
            return &timerSupport;
        if (name == CLAP_EXT_POSIX_FD_SUPPORT)
            return &fdSupport;

        // A null pointer is CLAP's way of saying that the host does not support the extension.
        return nullptr;
    }

    Instance& owner;
    const std::thread::id mainThread;
    // The plug-in keeps the address of this struct for its whole life, so HostSide must not move;
    // the Instance holds it through a unique_ptr.
    clap_host_t host {};
    std::atomic<bool> callbackRequested { false }, flushRequested { false };
    std::atomic<int> restarts { 0 };
    clap_id nextTimerId = 1;
    mutable std::mutex logLock;
    std::vector<std::string> logged;
};

//==============================================================================
Instance::Instance() : host (std::make_unique<HostSide> (*this)) {}

std::unique_ptr<Instance> Instance::create (const Module& module, const std::string& pluginId, std::string& error)
{
    // The host side already exists when the factory is called, because the plug-in receives its
    // address and may call back at once. clapPlugin is still null during create_plugin.
    std::unique_ptr<Instance> instance (new Instance());
    const auto& factory = module.factory();
    instance->clapPlugin = factory.create_plugin (&factory, &instance->host->host, pluginId.c_str());

    if (instance->clapPlugin == nullptr)
    {
        error = module.path() + " cannot create the plug-in " + pluginId;
        return nullptr;
    }

    if (! instance->clapPlugin->init (instance->clapPlugin))
    {
        error = "the plug-in " + pluginId + " of " + module.path() + " failed to initialise";
        // A plug-in whose init failed still has to be destroyed. Clearing the pointer afterwards
        // keeps ~Instance from destroying it a second time.
        instance->clapPlugin->destroy (instance->clapPlugin);
        instance->clapPlugin = nullptr;
        return nullptr;
    }

    return instance;
}

Instance::~Instance()
{
    // This runs before the members are torn down, so the host, its log and the timer and
    // descriptor lists still exist if the plug-in unregisters or logs while it is destroyed.
    if (clapPlugin != nullptr)
        clapPlugin->destroy (clapPlugin);
}

int Instance::restartRequests() const { return host->restarts; }

std::vector<std::string> Instance::logMessages() const
{
    // The copy is made under the lock, so the caller can go through it while other threads keep
    // logging.
    const std::lock_guard<std::mutex> lock (host->logLock);
    return host->logged;
}

//==============================================================================
std::vector<clap_param_info_t> Instance::parameters() const
{
    std::vector<clap_param_info_t> result;
    const auto* params = extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);

    if (params == nullptr)
        return result;

    for (uint32_t i = 0, n = params->count (clapPlugin); i < n; ++i)
    {
        clap_param_info_t info {};

        // An index the plug-in gives no information for is skipped, so positions in the result can
        // differ from the plug-in's own indices. Use the id in each entry to address a parameter.
        if (params->get_info (clapPlugin, i, &info))
            result.push_back (info);
    }

    return result;
}

bool Instance::parameterValue (clap_id id, double& value) const
{
    const auto* params = extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
    // False covers both a plug-in without the params extension and an ID it rejects; without the
    // extension, value is left as it was.
    return params != nullptr && params->get_value (clapPlugin, id, &value);
}

// Each pair becomes one event at time 0, in the order given, so a later value for the same ID
// follows the earlier one. An empty list is valid and still calls flush, which runMainThreadWork
// uses to answer a flush request. True means that flush was called, not that the plug-in took
// every value.
bool Instance::setParameters (const std::vector<std::pair<clap_id, double>>& values)
{
    const auto* params = extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);

    if (params == nullptr)
        return false;

    std::vector<AnyEvent> events;

    for (const auto& [id, value] : values)
    {
        AnyEvent any {};
        any.paramValue.header = headerFor (sizeof (clap_event_param_value_t), CLAP_EVENT_PARAM_VALUE, 0);
        any.paramValue.param_id = id;
        any.paramValue.cookie = nullptr;
        // -1 in these four fields is a wildcard: the value applies to the parameter as a whole
        // rather than to one note, port, channel or key.
        any.paramValue.note_id = -1;
        any.paramValue.port_index = -1;
        any.paramValue.channel = -1;
        any.paramValue.key = -1;
        any.paramValue.value = value;
        events.push_back (any);
    }

    InputEvents in (events);
    OutputEvents out;
    params->flush (clapPlugin, &in.list, &out.list);
    return true;
}

//==============================================================================
std::vector<uint8_t> Instance::saveState() const
{
    std::vector<uint8_t> bytes;
    const auto* state = extension<clap_plugin_state_t> (CLAP_EXT_STATE);

    if (state == nullptr)
        return bytes;

    clap_ostream_t stream {};
    stream.ctx = &bytes;
    // Takes the whole buffer every time and reports it as written, so the plug-in sees no partial
    // writes.
    stream.write = [] (const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t {
        auto& target = *static_cast<std::vector<uint8_t>*> (s->ctx);
        const auto* from = static_cast<const uint8_t*> (buffer);
        target.insert (target.end(), from, from + size);
        return (int64_t) size;
    };

    // A failed save may already have written some bytes; they are dropped so that a partial state
    // is not mistaken for a whole one. A plug-in without the state extension gives an empty vector
    // as well.
    if (! state->save (clapPlugin, &stream))
        bytes.clear();

    return bytes;
}

bool Instance::loadState (const std::vector<uint8_t>& bytes)
{
    const auto* state = extension<clap_plugin_state_t> (CLAP_EXT_STATE);

    if (state == nullptr)
        return false;

    struct Reader
    {
        const std::vector<uint8_t>& bytes;
        size_t position = 0;
    } reader { bytes };

    clap_istream_t stream {};
    stream.ctx = &reader;
    // Hands the bytes over in small pieces, as a host reading a file may.
    stream.read = [] (const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
        auto& r = *static_cast<Reader*> (s->ctx);
        // At most 1000 bytes per call, whatever the plug-in asks for. With 2500 bytes stored and
        // requests of 4096, the reads return 1000, 1000, 500 and then 0, so the plug-in has to
        // loop until the end. position cannot pass the size, so the unsigned subtraction does not
        // wrap.
        const auto n = std::min<uint64_t> ({ size, 1000, r.bytes.size() - r.position });

        if (n == 0)
            return 0; // the end of the stream

        std::memcpy (buffer, r.bytes.data() + r.position, n);
        r.position += n;
        return (int64_t) n;
    };

    return state->load (clapPlugin, &stream);
}

//==============================================================================
Stereo Instance::render (const std::vector<Event>& events, const RenderSettings& settings)
{
    Stereo result;
    result.left.reserve ((size_t) settings.totalFrames);
    result.right.reserve ((size_t) settings.totalFrames);

    render (events, settings, [&result] (const float* left, const float* right, uint32_t frames) {
        result.left.insert (result.left.end(), left, left + frames);
        result.right.insert (result.right.end(), right, right + frames);
    });

    // A plug-in that would not activate renders nothing.
    if (result.left.size() != (size_t) settings.totalFrames)
        return {};

    return result;
}

void Instance::render (const std::vector<Event>& events, const RenderSettings& settings, const BlockConsumer& consume)
{
    uint32_t maxBlock = 1, minBlock = UINT32_MAX;

    for (auto b : settings.blockSizes)
    {
        maxBlock = std::max (maxBlock, b);
        minBlock = std::min (minBlock, b);
    }

    if (const auto* render = extension<clap_plugin_render_t> (CLAP_EXT_RENDER))
        render->set (clapPlugin, settings.offline ? CLAP_RENDER_OFFLINE : CLAP_RENDER_REALTIME);

    if (! clapPlugin->activate (clapPlugin, settings.sampleRate, std::max (1u, minBlock), maxBlock))
        return;

    auto audioThread = [&] {
        onAudioThread = true;
        clapPlugin->start_processing (clapPlugin);

        std::vector<float> left (maxBlock), right (maxBlock);
        float* channels[] = { left.data(), right.data() };
        std::vector<AnyEvent> blockEvents;
        blockEvents.reserve (events.size());
        size_t nextEvent = 0;
        size_t blockIndex = 0;

        for (int64_t start = 0; start < settings.totalFrames; ++blockIndex)
        {
            const auto size = settings.blockSizes.empty() ? 512u
                                                          : settings.blockSizes[blockIndex % settings.blockSizes.size()];
            const auto length = (uint32_t) std::min<int64_t> (std::max (1u, size), settings.totalFrames - start);

            blockEvents.clear();

            while (nextEvent < events.size() && events[nextEvent].frame < start + length)
            {
                const auto& e = events[nextEvent++];
                blockEvents.push_back (toClapEvent (e, (uint32_t) std::max<int64_t> (0, e.frame - start)));
            }

            std::fill (left.begin(), left.end(), 0.0f);
            std::fill (right.begin(), right.end(), 0.0f);

            clap_audio_buffer_t output {};
            output.data32 = channels;
            output.channel_count = 2;

            InputEvents in (blockEvents);
            OutputEvents out;

            clap_process_t process {};
            process.steady_time = start;
            process.frames_count = length;
            process.audio_outputs = &output;
            process.audio_outputs_count = 1;
            process.in_events = &in.list;
            process.out_events = &out.list;

            clapPlugin->process (clapPlugin, &process);

            consume (left.data(), right.data(), length);
            start += length;
        }

        clapPlugin->stop_processing (clapPlugin);
        onAudioThread = false;
    };

    std::thread (audioThread).join();
    clapPlugin->deactivate (clapPlugin);
}

//==============================================================================
void Instance::runMainThreadWork()
{
    // The flag is cleared before the call, so a request made from within on_main_thread is kept
    // for the next round. The flush flag below works the same way.
    if (host->callbackRequested.exchange (false))
        clapPlugin->on_main_thread (clapPlugin);

    // Only ever asked while the plug-in is not processing here: renders run
    // to their end before the main thread does anything else.
    if (host->flushRequested.exchange (false))
        setParameters ({});

    if (const auto* timerSupport = extension<clap_plugin_timer_support_t> (CLAP_EXT_TIMER_SUPPORT))
    {
        const auto now = std::chrono::steady_clock::now();
        std::vector<clap_id> due;

        for (auto& t : timers)
        {
            if (t.due <= now)
            {
                due.push_back (t.id);
                // The next due time counts from now and not from the missed one, so a late round
                // makes one call and no burst. A 10 ms timer that is 35 ms late fires once and is
                // next due 10 ms from now.
                t.due = now + std::chrono::milliseconds (t.periodMs);
            }
        }

        // A callback may register or unregister timers: call by ID.
        for (auto id : due)
        {
            timerSupport->on_timer (clapPlugin, id);
            ++timerCallbacks;
        }
    }

    if (const auto* fdSupport = extension<clap_plugin_posix_fd_support_t> (CLAP_EXT_POSIX_FD_SUPPORT);
        fdSupport != nullptr && ! fds.empty())
    {
        // A separate copy, so the plug-in can add or remove descriptors inside on_fd without
        // disturbing the loop that calls it.
        std::vector<pollfd> polled;

        for (const auto& w : fds)
        {
            short events = 0;
            if (w.flags & CLAP_POSIX_FD_READ)
                events |= POLLIN;
            if (w.flags & CLAP_POSIX_FD_WRITE)
                events |= POLLOUT;
            polled.push_back ({ w.fd, events, 0 });
        }

        // A timeout of 0 makes poll return at once with what is ready now, so a round does not
        // block on idle descriptors.
        if (poll (polled.data(), (nfds_t) polled.size(), 0) > 0)
        {
            for (const auto& p : polled)
            {
                clap_posix_fd_flags_t flags = 0;
                if (p.revents & POLLIN)
                    flags |= CLAP_POSIX_FD_READ;
                if (p.revents & POLLOUT)
                    flags |= CLAP_POSIX_FD_WRITE;
                // poll reports errors and hang-ups even when they were not asked for, so a
                // descriptor can be called with the error flag alone, whatever flags it was
                // registered with.
                if (p.revents & (POLLERR | POLLHUP))
                    flags |= CLAP_POSIX_FD_ERROR;

                if (flags != 0)
                {
                    fdSupport->on_fd (clapPlugin, p.fd, flags);
                    ++fdCallbacks;
                }
            }
        }
    }
}

void Instance::runMainThreadWorkFor (std::chrono::milliseconds duration)
{
    // The time is checked only between rounds, so the call can overrun by one round and its sleep;
    // a duration of zero or less does no work. The steady clock keeps changes to the system time
    // from affecting the wait.
    const auto end = std::chrono::steady_clock::now() + duration;

    while (std::chrono::steady_clock::now() < end)
    {
        runMainThreadWork();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}
} // namespace vexlo::clap_host
