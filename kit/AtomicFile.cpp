#include "kit/AtomicFile.h"

#include <atomic>

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace mirva
{
void (*onReplaceStage)(ReplaceStage, const char*) = nullptr;

namespace
{
void reach(ReplaceStage stage, const juce::File& temporary)
{
    if (onReplaceStage != nullptr)
        onReplaceStage(stage, temporary.getFullPathName().toRawUTF8());
}

// The longest start of `name` that takes at most `bytes` bytes of UTF-8, cut between characters.
juce::String startWithin(const juce::String& name, std::size_t bytes)
{
    auto p = name.getCharPointer();
    const auto start = p;
    std::size_t used = 0;
    while (!p.isEmpty())
    {
        const auto size = juce::CharPointer_UTF8::getBytesRequiredFor(*p);
        if (used + size > bytes)
            break;
        used += size;
        ++p;
    }
    return juce::String(start, p);
}

// Hidden, never ending in the target's extension (so no folder scan takes it for a patch), unique
// to this process and call. It is named after the target, as much of the target's name as leaves
// the whole within the file system's limit: a target whose name is near the limit still gets one.
juce::File temporaryFor(const juce::File& target)
{
    static std::atomic<unsigned> counter{0};
#if JUCE_WINDOWS
    static const auto process = juce::String::toHexString(juce::Random().nextInt64());
#else
    const auto process = juce::String((juce::int64)::getpid()); // read each time: a fork has its own
#endif
    const auto tail = ".tmp-" + process + "-" + juce::String(counter.fetch_add(1));
    const auto room = kMaxFileNameBytes - 1 - tail.getNumBytesAsUTF8();
    return target.getSiblingFile("." + startWithin(target.getFileName(), room) + tail);
}

#if ! JUCE_WINDOWS
// All of it, or false: a short write (a full disk, a file-size limit) is followed by another write
// that reports the error, and an interrupted one is simply repeated.
bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
        const auto n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= (std::size_t)n;
    }
    return true;
}

bool syncToDisk(int fd)
{
 #if JUCE_MAC
    // fsync leaves the data in the drive's cache on macOS; this asks the drive itself.
    if (::fcntl(fd, F_FULLFSYNC) == 0)
        return true;
 #endif
    return ::fsync(fd) == 0;
}
#endif
} // namespace

bool replaceFile(const juce::File& target, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
#if JUCE_WINDOWS
    // Windows: the framework's stream, every write checked, then the system's own file replacement.
    for (unsigned attempt = 0; attempt < 8; ++attempt)
    {
        const auto temporary = temporaryFor(target);
        if (temporary.exists())
            continue;
        bool ok = false;
        {
            juce::FileOutputStream out(temporary);
            if (!out.openedOk())
                return false;
            reach(ReplaceStage::created, temporary);
            ok = out.write(bytes, size / 2);
            reach(ReplaceStage::halfWritten, temporary);
            ok = ok && out.write(bytes + size / 2, size - size / 2);
            out.flush();
            ok = ok && out.getStatus().wasOk();
        }
        // The stream's flush does not report a short write; the size on disk does.
        ok = ok && temporary.getSize() == (juce::int64)size;
        if (ok)
            reach(ReplaceStage::written, temporary);
        if (ok && temporary.replaceFileIn(target))
        {
            reach(ReplaceStage::renamed, temporary);
            return true;
        }
        temporary.deleteFile();
        return false;
    }
    return false;
#else
    for (unsigned attempt = 0; attempt < 8; ++attempt)
    {
        const auto temporary = temporaryFor(target);
        const auto path = temporary.getFullPathName();
        const int fd = ::open(path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
        {
            if (errno == EEXIST)
                continue; // left by a process that died with this id: take the next name
            return false;
        }
        reach(ReplaceStage::created, temporary);
        bool ok = writeAll(fd, bytes, size / 2);
        reach(ReplaceStage::halfWritten, temporary);
        ok = ok && writeAll(fd, bytes + size / 2, size - size / 2) && syncToDisk(fd);
        ok = (::close(fd) == 0) && ok;
        if (ok)
            reach(ReplaceStage::written, temporary);
        if (!ok || ::rename(path.toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        {
            ::unlink(path.toRawUTF8());
            return false;
        }
        reach(ReplaceStage::renamed, temporary);
        // The rename itself lives in the folder: make it durable too (a failure here loses nothing
        // that a crash before the rename would not).
        const int folder = ::open(target.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        if (folder >= 0)
        {
            (void)syncToDisk(folder);
            ::close(folder);
        }
        return true;
    }
    return false;
#endif
}

bool makeFolder(const juce::File& folder)
{
    // Each attempt gets at least one level further: what another process made meanwhile is found.
    for (int attempt = 0; attempt < 16; ++attempt)
        if (folder.createDirectory().wasOk() || folder.isDirectory())
            return true;
    return false;
}

bool replaceFile(const juce::File& target, const juce::MemoryOutputStream& bytes)
{
    return replaceFile(target, bytes.getData(), bytes.getDataSize());
}
} // namespace mirva
