// A small LV2 host on the system's lilv (the library jalv and Ardour load plug-ins with): it reads
// the built bundle, instantiates the plug-in with the features the bundle asks for, runs blocks,
// passes patch:Set messages in, and keeps every value the plug-in reports in patch:Set messages out,
// which is all a host knows of a patch property's value. It saves and restores state through
// lilv's state files, as hosts do.
#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ashfen::lv2test
{
// Ids count up from 1 in the order URIs are first seen, and the URI of id n sits at uris[n - 1].
// Entries are never removed, so an id keeps its meaning as long as the map lives. Id 0 is never
// handed out, since LV2 reserves it for "no URID".
class UridMap
{
public:
    LV2_URID map(const char* uri)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // The next id is offered before it is known to be needed. With two URIs stored the offer
        // is 3: a new URI takes it, while a known one makes emplace insert nothing, so the stored
        // id comes back and 3 stays free for the next new URI.
        auto [it, added] = ids.emplace(uri, (LV2_URID)(uris.size() + 1));
        if (added)
            uris.push_back(it->first);
        return it->second;
    }
    const char* unmap(LV2_URID id)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Null is the answer for 0 and for ids beyond the last one handed out; readOutput relies
        // on this to skip unknown properties.
        return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr;
    }

    // LV2 expects plain C function pointers, so these lambdas capture nothing and find the object
    // through the handle. The handle is this object's address, so the map has to stay where it was
    // built while a plug-in holds the feature.
    LV2_URID_Map mapFeature{this, [](LV2_URID_Map_Handle h, const char* uri) { return ((UridMap*)h)->map(uri); }};
    LV2_URID_Unmap unmapFeature{this, [](LV2_URID_Unmap_Handle h, LV2_URID id) { return ((UridMap*)h)->unmap(id); }};

private:
    std::mutex mutex;
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
};

// A lilv world that knows only the given bundle (and the installed LV2 specifications).
class World
{
public:
    explicit World(const std::string& bundleDir)
    {
        world = lilv_world_new();
        lilv_world_load_specifications(world);
        // lilv wants a bundle URI with a trailing slash, because relative names in the manifest
        // resolve against it: "/tmp/a.lv2" becomes "/tmp/a.lv2/", and a path that already ends in
        // a slash is kept.
        const std::string dir = bundleDir.back() == '/' ? bundleDir : bundleDir + "/";
        LilvNode* bundle = lilv_new_file_uri(world, nullptr, dir.c_str());
        lilv_world_load_bundle(world, bundle);
        lilv_node_free(bundle);
        // lilv reads a plug-in's data files (and its editor's) when a host first asks for them; a
        // host that reads parameters or editor features loads them first, as here.
        const LilvPlugins* all = lilv_world_get_all_plugins(world);
        LILV_FOREACH (plugins, i, all)
        {
            const LilvPlugin* p = lilv_plugins_get(all, i);
            lilv_world_load_resource(world, lilv_plugin_get_uri(p));
            LilvUIs* uis = lilv_plugin_get_uis(p);
            LILV_FOREACH (uis, u, uis)
                lilv_world_load_resource(world, lilv_ui_get_uri(lilv_uis_get(uis, u)));
            // The UI collection belongs to the caller and is freed here, while the plug-in list
            // belongs to the world and must not be.
            lilv_uis_free(uis);
        }
    }
    ~World() { lilv_world_free(world); }
    // The destructor frees the lilv world, so a copy would free it a second time.
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    LilvNode* uri(const std::string& u) const { return lilv_new_uri(world, u.c_str()); }
    // The result is owned by the world: don't free it, and don't use it after the World is gone.
    // It is null when the bundle has no plug-in with this URI.
    const LilvPlugin* plugin(const std::string& pluginUri) const
    {
        LilvNode* u = uri(pluginUri);
        const LilvPlugin* p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), u);
        lilv_node_free(u);
        return p;
    }
    // Objects of (subject, predicate), as strings (URIs or literal texts).
    std::vector<std::string> objects(const std::string& subject, const std::string& predicate) const
    {
        LilvNode* s = uri(subject);
        LilvNode* p = uri(predicate);
        std::vector<std::string> out;
        // The null object is a wildcard that matches every object of the pair. No match gives an
        // empty vector.
        LilvNodes* found = lilv_world_find_nodes(world, s, p, nullptr);
        LILV_FOREACH (nodes, i, found)
            out.push_back(lilv_node_as_string(lilv_nodes_get(found, i)));
        lilv_nodes_free(found);
        lilv_node_free(p);
        lilv_node_free(s);
        return out;
    }
    // The object is always made a URI node, so this can't find a literal such as a label; use
    // objects() for those.
    bool ask(const std::string& subject, const std::string& predicate, const std::string& object) const
    {
        LilvNode* s = uri(subject);
        LilvNode* p = uri(predicate);
        LilvNode* o = uri(object);
        const bool yes = lilv_world_ask(world, s, p, o);
        lilv_node_free(o);
        lilv_node_free(p);
        lilv_node_free(s);
        return yes;
    }

    LilvWorld* world = nullptr;
};

// One running plug-in. The constructor builds options, then features, then instantiates, connects
// and activates; after that set() queues values, run() delivers them and collects the replies in
// `reported`. The World must outlive it, and run(), save() and restore() need ok() to be true.
class Instance
{
public:
    // Each run uses exactly this many frames, which is also the maximum announced in the options
    // and the size of each audio buffer.
    static constexpr uint32_t kBlock = 256;
    static constexpr uint32_t kAtomCapacity = 65536;

    Instance(World& w, const std::string& pluginUri, double rate = 48000.0) : world(w)
    {
        plugin = world.plugin(pluginUri);
        if (plugin == nullptr)
            return;
        urids.atomFloat = map.map(LV2_ATOM__Float);
        urids.atomInt = map.map(LV2_ATOM__Int);
        urids.atomObject = map.map(LV2_ATOM__Object);
        urids.atomSequence = map.map(LV2_ATOM__Sequence);
        urids.atomChunk = map.map(LV2_ATOM__Chunk);
        urids.atomUrid = map.map(LV2_ATOM__URID);
        urids.patchSet = map.map(LV2_PATCH__Set);
        urids.patchProperty = map.map(LV2_PATCH__property);
        urids.patchValue = map.map(LV2_PATCH__value);
        sampleRate = (float)rate;
        const int32_t block = (int32_t)kBlock, one = 1, seq = (int32_t)kAtomCapacity;
        // The options hold pointers to their values, so these are members rather than locals: the
        // plug-in may still read them after the constructor returns.
        minBlock = one;
        maxBlock = block;
        sequenceSize = seq;
        options = {
            {LV2_OPTIONS_INSTANCE, 0, map.map(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), urids.atomInt, &minBlock},
            {LV2_OPTIONS_INSTANCE, 0, map.map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), urids.atomInt, &maxBlock},
            {LV2_OPTIONS_INSTANCE, 0, map.map(LV2_BUF_SIZE__sequenceSize), sizeof(int32_t), urids.atomInt, &sequenceSize},
            {LV2_OPTIONS_INSTANCE, 0, map.map(LV2_PARAMETERS__sampleRate), sizeof(float), urids.atomFloat, &sampleRate},
            {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
        };
        featureList = {{LV2_URID__map, &map.mapFeature},
                       {LV2_URID__unmap, &map.unmapFeature},
                       {LV2_OPTIONS__options, options.data()},
                       {LV2_BUF_SIZE__boundedBlockLength, nullptr}};
        // Pointers are taken only once featureList is complete, because growing that vector could
        // move its elements and leave the pointers dangling.
        for (auto& f : featureList)
            features.push_back(&f);
        // LV2 feature arrays end with a null pointer. restore() passes this same array on.
        features.push_back(nullptr);

        instance = lilv_plugin_instantiate(plugin, rate, features.data());
        if (instance == nullptr)
            return;
        // Ports are connected before activation and the first run, so the plug-in has its buffers
        // from the start.
        connectPorts();
        lilv_instance_activate(instance);
    }

    ~Instance()
    {
        if (instance != nullptr)
        {
            // A non-null instance was activated by the constructor, so it is deactivated before it
            // is freed.
            lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool ok() const { return instance != nullptr; }

    // A patch:Set for the parameter `id` with a plain float value, delivered with the next block.
    void set(const std::string& propertyUri, float value) { pending.push_back({map.map(propertyUri.c_str()), value}); }

    // Runs `blocks` blocks of silence; every patch:Set the plug-in writes updates `reported`.
    void run(int blocks = 1)
    {
        // All queued values go out with the first block; later blocks get an empty sequence. With
        // zero blocks nothing runs and the queue is kept.
        for (int b = 0; b < blocks; ++b)
        {
            writeInput();
            auto* out = (LV2_Atom_Sequence*)outBuffer.data();
            // An output atom port tells the plug-in its room through a Chunk header: 65536 bytes
            // less the 8-byte header leaves 65528. The plug-in overwrites the header with what it
            // wrote, so it is set again before every block.
            out->atom.type = urids.atomChunk;
            out->atom.size = kAtomCapacity - sizeof(LV2_Atom);
            lilv_instance_run(instance, kBlock);
            readOutput();
        }
    }

    // Property URI -> the last value the plug-in reported for it.
    std::map<std::string, float> reported;
    // How many patch:Set messages the plug-in wrote, over every block run so far.
    int messages = 0;

    // Saves the instance's state into `dir` (state.ttl and manifest.ttl), as jalv and Ardour do.
    bool save(const std::string& dir)
    {
        // The plug-in's own save callback supplies the properties; valueOf adds no port values to
        // them.
        LilvState* state = lilv_state_new_from_instance(plugin, instance, &map.mapFeature, nullptr, nullptr, nullptr,
                                                        dir.c_str(), valueOf, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
        if (state == nullptr)
            return false;
        const int rc = lilv_state_save(world.world, &map.mapFeature, &map.unmapFeature, state, nullptr, dir.c_str(),
                                       "state.ttl");
        lilv_state_free(state);
        return rc == 0;
    }

    // Restores a state file saved by a host (jalv's and Ardour's state.ttl, or a preset file).
    bool restore(const std::string& stateFile)
    {
        // Null means the file gave no state, and the instance is left as it was.
        LilvState* state = lilv_state_new_from_file(world.world, &map.mapFeature, nullptr, stateFile.c_str());
        if (state == nullptr)
            return false;
        // No port setter is passed, so only the plug-in's own properties are restored. `reported`
        // doesn't change here: the values show up once run() has read the next output.
        lilv_state_restore(state, instance, nullptr, nullptr, 0, features.data());
        lilv_state_free(state);
        return true;
    }

    // Ids are private to this instance. State moves between instances because the files hold URIs,
    // not ids.
    UridMap map;

private:
    struct Pending
    {
        LV2_URID property;
        float value;
    };

    // lilv asks this for port values while saving; null with size and type 0 leaves the port out
    // of the state.
    static const void* valueOf(const char*, void*, uint32_t* size, uint32_t* type)
    {
        *size = 0;
        *type = 0;
        return nullptr; // the plug-in has no control input ports to save
    }

    void connectPorts()
    {
        const uint32_t n = lilv_plugin_get_num_ports(plugin);
        // The buffers are indexed by port number, so non-audio ports have an unused one. The
        // plug-in keeps the addresses, so these vectors must not be resized after connecting.
        // Inputs are never written again, which makes them silent.
        audio.assign(n, std::vector<float>(kBlock, 0.0f));
        controls.assign(n, 0.0f);
        LilvNode* audioClass = world.uri(LILV_URI_AUDIO_PORT);
        LilvNode* atomClass = world.uri(LV2_ATOM__AtomPort);
        LilvNode* inputClass = world.uri(LILV_URI_INPUT_PORT);
        LilvNode* controlClass = world.uri(LILV_URI_CONTROL_PORT);
        // 65536 / 8 gives 8192 elements of 8 bytes, the full capacity in bytes.
        inBuffer.assign(kAtomCapacity / 8, 0);
        outBuffer.assign(kAtomCapacity / 8, 0);
        for (uint32_t i = 0; i < n; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
            if (lilv_port_is_a(plugin, port, audioClass))
                lilv_instance_connect_port(instance, i, audio[i].data());
            else if (lilv_port_is_a(plugin, port, atomClass))
                lilv_instance_connect_port(instance, i,
                                           lilv_port_is_a(plugin, port, inputClass) ? inBuffer.data() : outBuffer.data());
            else if (lilv_port_is_a(plugin, port, controlClass))
            {
                LilvNode* def = nullptr;
                lilv_port_get_range(plugin, port, &def, nullptr, nullptr);
                // A control port starts at its declared default, or at 0 without one. Output
                // controls get a slot too, for the plug-in to write into.
                controls[i] = def != nullptr ? lilv_node_as_float(def) : 0.0f;
                lilv_node_free(def);
                lilv_instance_connect_port(instance, i, &controls[i]);
            }
        }
        lilv_node_free(controlClass);
        lilv_node_free(inputClass);
        lilv_node_free(atomClass);
        lilv_node_free(audioClass);
    }

    void writeInput()
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init(&forge, &map.mapFeature);
        lv2_atom_forge_set_buffer(&forge, (uint8_t*)inBuffer.data(), kAtomCapacity);
        LV2_Atom_Forge_Frame sequence;
        // A sequence is written even with nothing queued; otherwise the plug-in would read the
        // previous block's messages again. Unit 0 means time stamps in frames.
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);
        for (const auto& p : pending)
        {
            // Every message is stamped frame 0 and keeps the order of the set() calls, so of two
            // values for one property the later comes last. A message takes 72 bytes: 8 for the
            // time, 16 for the object header and 24 for each of the two properties.
            lv2_atom_forge_frame_time(&forge, 0);
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_object(&forge, &object, 0, urids.patchSet);
            lv2_atom_forge_key(&forge, urids.patchProperty);
            lv2_atom_forge_urid(&forge, p.property);
            lv2_atom_forge_key(&forge, urids.patchValue);
            lv2_atom_forge_float(&forge, p.value);
            lv2_atom_forge_pop(&forge, &object);
        }
        lv2_atom_forge_pop(&forge, &sequence);
        // Emptied so that each value is sent once.
        pending.clear();
    }

    void readOutput()
    {
        const auto* seq = (const LV2_Atom_Sequence*)outBuffer.data();
        // If the type is still the Chunk that run() put there, the plug-in wrote no sequence and
        // there are no events to walk.
        if (seq->atom.type != urids.atomSequence)
            return;
        LV2_ATOM_SEQUENCE_FOREACH (seq, ev)
        {
            if (ev->body.type != urids.atomObject)
                continue;
            const auto* obj = (const LV2_Atom_Object*)&ev->body;
            if (obj->body.otype != urids.patchSet)
                continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            // A key missing from the object leaves its pointer null, hence the initial values and
            // the check below. The closing 0 ends the argument list.
            lv2_atom_object_get(obj, urids.patchProperty, &property, urids.patchValue, &value, 0);
            // Only float values keyed by a URID count; a Set with an Int value, for instance,
            // changes neither `reported` nor `messages`.
            if (property == nullptr || value == nullptr || property->type != urids.atomUrid ||
                value->type != urids.atomFloat)
                continue;
            if (const char* uri = map.unmap(((const LV2_Atom_URID*)property)->body))
            {
                // A property reported twice keeps the later value in one entry, while `messages`
                // grows by two.
                reported[uri] = ((const LV2_Atom_Float*)value)->body;
                ++messages;
            }
        }
    }

    World& world;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    struct
    {
        LV2_URID atomFloat, atomInt, atomObject, atomSequence, atomChunk, atomUrid, patchSet, patchProperty, patchValue;
    } urids{};
    float sampleRate = 48000.0f;
    int32_t minBlock = 1, maxBlock = 256, sequenceSize = 65536;
    // These three form a chain of raw pointers: features points into featureList, which points to
    // the data of options. None may be changed once the plug-in has them.
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> featureList;
    std::vector<const LV2_Feature*> features;
    std::vector<std::vector<float>> audio;
    std::vector<float> controls;
    std::vector<uint64_t> inBuffer, outBuffer; // 8-byte aligned, as atoms must be
    std::vector<Pending> pending;
};
} // namespace ashfen::lv2test
