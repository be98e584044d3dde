#include "host/HeapCounter.h"

#include <execinfo.h>
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

// glibc's own entry points, which its malloc family forwards to as well.
extern "C"
{
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace
{
// Address ranges of the loaded plug-in binaries (the VST3 module and the LV2 library).
struct Range
{
    std::uintptr_t lo = 0, hi = 0;
};
constexpr int kMaxRanges = 8;
Range ranges[kMaxRanges];
std::atomic<int> rangeCount{0};

int collect(dl_phdr_info* info, std::size_t, void*)
{
    const char* name = info->dlpi_name;
    if (name == nullptr || (std::strstr(name, "ashfen.vst3") == nullptr && std::strstr(name, "ashfen.lv2") == nullptr))
        return 0;
    for (int i = 0; i < info->dlpi_phnum && rangeCount < kMaxRanges; ++i)
        if (info->dlpi_phdr[i].p_type == PT_LOAD && (info->dlpi_phdr[i].p_flags & PF_X) != 0)
        {
            const auto lo = (std::uintptr_t)(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
            ranges[rangeCount.load()] = {lo, lo + info->dlpi_phdr[i].p_memsz};
            ++rangeCount;
        }
    return 0;
}

// Functions of the framework's format wrappers whose own allocations are excused (see the header):
// an allocation is excused when the innermost plug-in frame of its stack lies in `range` and, if
// `caller` is set, the next plug-in frame lies in `caller`.
struct Excuse
{
    Range range, caller;
};
Excuse excused[16];
std::atomic<int> excusedCount{0};

bool inside(const Range& r, void* address)
{
    return (std::uintptr_t)address >= r.lo && (std::uintptr_t)address < r.hi;
}

// The dynamic loader gives a thread its own copy of a loaded module's thread-local variables when
// the thread first touches one (glibc allocates it inside __tls_get_addr): once per thread and
// module, by the loader, not by the plug-in's code. JUCE's VST3 wrapper reads such a variable while
// it hands parameter changes to the processor, so whichever counted block first brings one on a new
// audio thread meets it.
Range loaderTls;

// Plain zero-initialised TLS: reading it never allocates.
thread_local std::size_t allocationCount = 0;
thread_local int openScopes = 0;
thread_local bool inHook = false;
bool traceWanted = false; // ASHFEN_HEAP_TRACE=1: print the call stack of every plug-in allocation

// Counts an allocation made inside an open scope whose call stack passes through a plug-in binary.
void count()
{
    if (openScopes == 0 || inHook)
        return;
    inHook = true;
    void* frames[48];
    const int n = backtrace(frames, 48);
    auto inPlugin = [&](void* address)
    {
        for (int r = 0; r < rangeCount.load(); ++r)
            if (inside(ranges[r], address))
                return true;
        return false;
    };
    int innermost = -1, next = -1;
    for (int f = 1; f < n && next < 0; ++f)
        if (inPlugin(frames[f]))
            (innermost < 0 ? innermost : next) = f;
    bool fromPlugin = innermost >= 0;
    for (int f = 1; f < innermost && fromPlugin; ++f)
        if (inside(loaderTls, frames[f]))
            fromPlugin = false;
    for (int e = 0; e < excusedCount.load() && fromPlugin; ++e)
        if (inside(excused[e].range, frames[innermost]) &&
            (excused[e].caller.hi == 0 || (next >= 0 && inside(excused[e].caller, frames[next]))))
            fromPlugin = false;
    if (fromPlugin)
    {
        ++allocationCount;
        if (traceWanted)
        {
            const char line[] = "---- plug-in allocation inside a counted scope:\n";
            (void)!write(2, line, sizeof(line) - 1);
            backtrace_symbols_fd(frames, n, 2);
        }
    }
    inHook = false;
}
} // namespace

extern "C"
{
void* malloc(std::size_t size)
{
    count();
    return __libc_malloc(size);
}

void* calloc(std::size_t n, std::size_t size)
{
    count();
    return __libc_calloc(n, size);
}

void* realloc(void* p, std::size_t size)
{
    count();
    return __libc_realloc(p, size);
}

void free(void* p) { __libc_free(p); }

void* memalign(std::size_t alignment, std::size_t size)
{
    count();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    count();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    count();
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}
}

namespace ashfen::host
{
HeapScope::HeapScope() : start(allocationCount)
{
    // Look for plug-in binaries again whenever the loader has loaded something since the last look.
    static std::atomic<unsigned long long> seenLoads{0};
    unsigned long long loads = 0;
    dl_iterate_phdr([](dl_phdr_info* info, std::size_t, void* out)
                    {
                        *static_cast<unsigned long long*>(out) = info->dlpi_adds;
                        return 1;
                    },
                    &loads);
    if (loads != seenLoads.exchange(loads))
    {
        rangeCount = 0;
        dl_iterate_phdr(collect, nullptr);
    }
    ++openScopes;
}
HeapScope::~HeapScope() { --openScopes; }
std::size_t HeapScope::allocations() const { return allocationCount - start; }

namespace
{
struct Symbol
{
    std::uintptr_t lo = 0, hi = 0;
};

// Address ranges of the functions of a loaded module whose demangled names contain `part`. The symbol
// table is read once per file; the module may be loaded again at another address later.
std::vector<Symbol> symbols(const std::string& path, std::uintptr_t base, const char* part)
{
    static std::map<std::string, std::vector<std::pair<std::string, Symbol>>> tables;
    auto found = tables.find(path);
    if (found == tables.end())
    {
        std::vector<std::pair<std::string, Symbol>> table;
        const std::string command = "nm -C --defined-only -S '" + path + "' 2>/dev/null";
        if (FILE* pipe = popen(command.c_str(), "r"))
        {
            char line[8192];
            while (std::fgets(line, sizeof(line), pipe) != nullptr)
            {
                unsigned long long address = 0, size = 0;
                if ((std::strstr(line, "::setUpInputChannels(") != nullptr ||
                     std::strstr(line, "LV2PluginInstance::run(") != nullptr ||
                     std::strstr(line, "juce::AudioBuffer<float>::setSize(") != nullptr) &&
                    std::sscanf(line, "%llx %llx", &address, &size) == 2)
                    table.push_back({line, {(std::uintptr_t)address, (std::uintptr_t)(address + size)}});
            }
            pclose(pipe);
        }
        found = tables.emplace(path, std::move(table)).first;
    }
    std::vector<Symbol> out;
    for (const auto& [line, range] : found->second)
        if (line.find(part) != std::string::npos)
            out.push_back({base + range.lo, base + range.hi});
    return out;
}
} // namespace

void excuseFrameworkAllocations()
{
    struct Module
    {
        std::string path;
        std::uintptr_t base = 0;
    };
    std::vector<Module> modules;
    dl_iterate_phdr([](dl_phdr_info* info, std::size_t, void* out)
                    {
                        if (info->dlpi_name != nullptr && (std::strstr(info->dlpi_name, "ashfen.vst3") != nullptr ||
                                                           std::strstr(info->dlpi_name, "ashfen.lv2") != nullptr))
                            static_cast<std::vector<Module>*>(out)->push_back({info->dlpi_name, (std::uintptr_t)info->dlpi_addr});
                        return 0;
                    },
                    &modules);
    if (loaderTls.hi == 0)
        if (void* tls = dlsym(RTLD_DEFAULT, "__tls_get_addr"))
        {
            Dl_info info;
            const ElfW(Sym)* symbol = nullptr;
            if (dladdr1(tls, &info, (void**)&symbol, RTLD_DL_SYMENT) != 0 && symbol != nullptr)
                loaderTls = {(std::uintptr_t)tls, (std::uintptr_t)tls + symbol->st_size};
        }
    excusedCount = 0;
    for (const auto& m : modules)
    {
        auto add = [](const Excuse& e)
        {
            if (excusedCount < 16)
            {
                excused[excusedCount.load()] = e;
                ++excusedCount;
            }
        };
        if (m.path.find("ashfen.vst3") != std::string::npos)
            for (const auto& f : symbols(m.path, m.base, "::setUpInputChannels("))
                add({{f.lo, f.hi}, {}});
        else
        {
            const auto run = symbols(m.path, m.base, "LV2PluginInstance::run(");
            for (const auto& f : symbols(m.path, m.base, "juce::AudioBuffer<float>::setSize("))
                for (const auto& r : run)
                    add({{f.lo, f.hi}, {r.lo, r.hi}});
        }
    }
}

bool heapCounterWorks()
{
    // backtrace() loads its unwinder on first use; do that outside any scope.
    void* frames[4];
    backtrace(frames, 4);
    traceWanted = std::getenv("ASHFEN_HEAP_TRACE") != nullptr;
    // The hook must be the one every shared object calls.
    return dlsym(RTLD_DEFAULT, "malloc") == (void*)&malloc;
}
} // namespace ashfen::host
