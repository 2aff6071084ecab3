// The built LV2 library loaded the way a bare LV2 host loads it: dlopen, the
// library's entry point, instantiate. Instances are made and deleted on
// threads of the host's while another instance is alive, so that the
// plug-in's message thread runs its timers meanwhile; ThreadSanitizer checks
// that the two never touch the same data unguarded. The test links no JUCE:
// the plug-in's own copy is the only one in the process.

#include <gtest/gtest.h>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr const char* uri = "https://kelvor-audio.com/plugins/vexlo";
constexpr int blockSize = 256;

// The host's URID map, shared by every instance and thread.
class UridMap
{
public:
    static LV2_URID map (LV2_URID_Map_Handle handle, const char* text)
    {
        auto& self = *static_cast<UridMap*> (handle);
        const std::lock_guard<std::mutex> lock (self.mutex);
        const auto [it, added] = self.ids.try_emplace (text, (LV2_URID) self.ids.size() + 1);
        return it->second;
    }

    LV2_URID_Map feature { this, map };

private:
    std::mutex mutex;
    std::map<std::string, LV2_URID> ids;
};

// Everything the plug-in asks of a host at instantiate.
struct HostFeatures
{
    HostFeatures()
    {
        options[0] = { LV2_OPTIONS_INSTANCE, 0, urids.feature.map (&urids, LV2_BUF_SIZE__maxBlockLength),
                       sizeof (int32_t), urids.feature.map (&urids, LV2_ATOM__Int), &maxBlock };
        options[1] = {};
    }

    UridMap urids;
    int32_t maxBlock = blockSize;
    std::array<LV2_Options_Option, 2> options {};
    LV2_Feature mapFeature { LV2_URID__map, &urids.feature };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, options.data() };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    std::array<const LV2_Feature*, 4> list { &mapFeature, &optionsFeature, &boundedFeature, nullptr };
};

// The plug-in's descriptor, found as a host finds it.
struct Library
{
    void* handle = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
    std::string bundle, error;

    Library()
    {
        const auto* bundleEnv = std::getenv ("VEXLO_LV2_BUNDLE");
        bundle = bundleEnv != nullptr ? bundleEnv : "";
        const auto path = bundle + "/libVexlo.so";
        handle = ::dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);

        if (handle == nullptr)
        {
            error = ::dlerror();
            return;
        }

        // As lilv does: lv2_descriptor when the library has one.
        using Entry = const LV2_Descriptor* (*) (uint32_t);
        const auto entry = reinterpret_cast<Entry> (::dlsym (handle, "lv2_descriptor"));

        for (uint32_t i = 0; entry != nullptr && entry (i) != nullptr; ++i)
            if (std::string (entry (i)->URI) == uri)
                descriptor = entry (i);

        if (descriptor == nullptr)
            error = "no descriptor for " + std::string (uri) + " in " + path;
    }

    ~Library()
    {
        if (handle != nullptr)
            ::dlclose (handle);
    }
};

// One instance with its ports connected to buffers of its own.
class Instance
{
public:
    Instance (const Library& library, HostFeatures& features)
        : descriptor (*library.descriptor),
          sequenceType (features.urids.feature.map (&features.urids, LV2_ATOM__Sequence)),
          chunkType (features.urids.feature.map (&features.urids, LV2_ATOM__Chunk))
    {
        handle = descriptor.instantiate (&descriptor, 48000.0, library.bundle.c_str(), features.list.data());

        if (handle == nullptr)
            return;

        descriptor.connect_port (handle, 0, left.data());
        descriptor.connect_port (handle, 1, right.data());
        descriptor.connect_port (handle, 2, &input);
        descriptor.connect_port (handle, 3, output.data());
        descriptor.connect_port (handle, 4, &latency);
        descriptor.connect_port (handle, 5, &freeWheeling);
        descriptor.connect_port (handle, 6, &enabled);
        descriptor.activate (handle);
    }

    ~Instance()
    {
        if (handle == nullptr)
            return;

        descriptor.deactivate (handle);
        descriptor.cleanup (handle);
    }

    bool valid() const { return handle != nullptr; }
    LV2_Handle get() const { return handle; }

    void runSilence (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            input.atom = { sizeof (LV2_Atom_Sequence_Body), sequenceType };
            input.body = { 0, 0 };
            auto* out = reinterpret_cast<LV2_Atom*> (output.data());
            *out = { (uint32_t) (output.size() - sizeof (LV2_Atom)), chunkType };
            descriptor.run (handle, blockSize);
        }
    }

private:
    const LV2_Descriptor& descriptor;
    const LV2_URID sequenceType, chunkType;
    LV2_Handle handle = nullptr;
    std::array<float, blockSize> left {}, right {};
    LV2_Atom_Sequence input {};
    alignas (8) std::array<uint8_t, 8192> output {};
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
};
} // namespace

TEST (LV2Instances, AreMadeAndDeletedOnTheHostsThreadsWhileTheMessageThreadRuns)
{
    const Library library;
    ASSERT_NE (library.handle, nullptr) << library.error;
    ASSERT_NE (library.descriptor, nullptr) << library.error;

    HostFeatures features;

    // Alive throughout: the plug-in's message thread runs its timers.
    auto resident = std::make_unique<Instance> (library, features);
    ASSERT_TRUE (resident->valid());
    resident->runSilence (4);

    // Two host threads, as a host that loads a session's plug-ins in the
    // background: each makes, runs and deletes instances in turn.
    std::vector<std::thread> loaders;
    std::array<int, 2> made {};

    for (size_t t = 0; t < made.size(); ++t)
        loaders.emplace_back ([&library, &features, &count = made[t]] {
            for (int i = 0; i < 6; ++i)
            {
                Instance instance (library, features);

                if (! instance.valid())
                    return;

                instance.runSilence (8);
                std::this_thread::sleep_for (std::chrono::milliseconds (30));
                ++count;
            }
        });

    for (auto& loader : loaders)
        loader.join();

    EXPECT_EQ (made[0], 6);
    EXPECT_EQ (made[1], 6);

    // The last instance goes from yet another thread, which stops the
    // plug-in's message thread; a new one then starts it again.
    std::thread ([&resident] { resident.reset(); }).join();
    Instance again (library, features);
    EXPECT_TRUE (again.valid());
}

namespace
{
// Context switches (each one a wakeup) of every thread of the process but
// the calling one.
long long wakeupsOfOtherThreads()
{
    long long total = 0;
    const auto self = std::to_string (::gettid());

    for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/task"))
    {
        if (entry.path().filename() == self)
            continue;

        std::ifstream status (entry.path() / "status");

        for (std::string line; std::getline (status, line);)
            if (line.find ("ctxt_switches:") != std::string::npos)
                total += std::stoll (line.substr (line.find (':') + 1));
    }

    return total;
}
} // namespace

// An instance with no window and nothing to play leaves the CPU alone: the
// plug-in's message thread waits for messages. JUCE's own message thread for
// plug-ins polls its queue every millisecond instead, a thousand wakeups a
// second; the limit lies far from both.
TEST (LV2Instances, WakeTheMachineRarelyWhileIdle)
{
    const Library library;
    ASSERT_NE (library.descriptor, nullptr) << library.error;

    HostFeatures features;
    Instance instance (library, features);
    ASSERT_TRUE (instance.valid());
    std::this_thread::sleep_for (std::chrono::milliseconds (300));

    const auto before = wakeupsOfOtherThreads();
    std::this_thread::sleep_for (std::chrono::seconds (1));
    const auto perSecond = wakeupsOfOtherThreads() - before;

    std::cout << "wakeups of the plug-in's threads in 1 s: " << perSecond << "\n";
    EXPECT_LT (perSecond, 200);
}

namespace
{
// A host's store of the properties a plug-in saves.
struct StateStore
{
    struct Property
    {
        std::string value;
        uint32_t type = 0;
    };

    std::map<uint32_t, Property> properties;

    static LV2_State_Status store (LV2_State_Handle handle, uint32_t key, const void* value, size_t size,
                                   uint32_t type, uint32_t)
    {
        static_cast<StateStore*> (handle)->properties[key] = { std::string (static_cast<const char*> (value), size), type };
        return LV2_STATE_SUCCESS;
    }

    static const void* retrieve (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
    {
        auto& self = *static_cast<StateStore*> (handle);
        const auto found = self.properties.find (key);

        if (found == self.properties.end())
            return nullptr;

        *size = found->second.value.size();
        *type = found->second.type;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return found->second.value.data();
    }
};
} // namespace

// JUCE's LV2 state restore reports success whatever the plug-in did with the
// state; ours tells the host when the plug-in refused it, and a refused state
// changes nothing of what the plug-in saves.
TEST (LV2State, ARefusedStateIsReportedAndChangesNothing)
{
    const Library library;
    ASSERT_NE (library.descriptor, nullptr) << library.error;

    HostFeatures features;
    Instance instance (library, features);
    ASSERT_TRUE (instance.valid());

    const auto* state = static_cast<const LV2_State_Interface*> (library.descriptor->extension_data (LV2_STATE__interface));
    ASSERT_NE (state, nullptr);

    StateStore saved;
    ASSERT_EQ (state->save (instance.get(), StateStore::store, &saved, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr),
               LV2_STATE_SUCCESS);
    ASSERT_EQ (saved.properties.size(), 1u);
    const auto key = saved.properties.begin()->first;
    const auto& text = saved.properties.begin()->second.value;

    // The wrapper keeps the plug-in's bytes as JUCE's base64 text, "size.chars".
    const auto dot = text.find ('.');
    ASSERT_NE (dot, std::string::npos) << text;
    const auto size = std::stoi (text.substr (0, dot));

    StateStore cutShort = saved;
    cutShort.properties[key].value = std::to_string (size / 2) + text.substr (dot);

    StateStore randomBytes = saved;
    const std::string alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    std::string chars;
    for (int i = 0; i < 4000; ++i)
        chars += alphabet[(size_t) (i * 7919 + i / 13) % alphabet.size()];
    randomBytes.properties[key].value = "3000." + chars;

    for (auto* damaged : { &cutShort, &randomBytes })
    {
        SCOPED_TRACE (damaged == &cutShort ? "its own state cut short" : "bytes that are no state");
        EXPECT_EQ (state->restore (instance.get(), StateStore::retrieve, damaged, 0, nullptr), LV2_STATE_ERR_UNKNOWN);

        StateStore after;
        ASSERT_EQ (state->save (instance.get(), StateStore::store, &after, 0, nullptr), LV2_STATE_SUCCESS);
        EXPECT_EQ (after.properties.at (key).value, text);
    }

    EXPECT_EQ (state->restore (instance.get(), StateStore::retrieve, &saved, 0, nullptr), LV2_STATE_SUCCESS);
}
