/*
 * Provides an audio-property API whose reads and writes all go to the current simulated machine's
 * audio object, and a process-wide listener registry keyed by tokens. `addListener` and
 * `removeListener` edit that registry under its mutex. `postAudioNotice` queues delivery on the
 * main loop, where it takes a snapshot of the registry and calls each listener outside the lock,
 * checking first that the listener is still registered.
 */
#include "platform/Audio.h"

#include "platform/MainThread.h"
#include "platform/sim/SimAudio.h"
#include "platform/sim/SimMachine.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace platform::audio {

namespace {

struct Listeners {
    std::mutex mutex;
    // Tokens start at 1 and only grow, so a removed token is not handed out again.
    int nextToken = 1;
    // The map is ordered by token, so listeners are called in the order they were added, and each
    // is held by `shared_ptr` so a snapshot keeps it alive.
    std::map<int, std::shared_ptr<Listener>> entries;
};

Listeners& listeners()
{
    // A function-local static is built on first use.
    static Listeners l;
    return l;
}

sim::SimAudio& machineAudio()
{
    return sim::SimMachine::current().audio();
}

} // namespace

QString fourCCText(uint32_t code)
{
    // Most significant byte first: 0x41424344 gives "ABCD".
    const char chars[4] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
    return QString::fromLatin1(chars, 4);
}

bool hasProperty(ObjectID object, Address address)
{
    return machineAudio().hasProperty(object, address);
}

Status isPropertySettable(ObjectID object, Address address, bool* settable)
{
    return machineAudio().isPropertySettable(object, address, settable);
}

Status getDeviceList(std::vector<ObjectID>* devices)
{
    if (!devices)
        return illegalOperation;
    return machineAudio().getDeviceList(devices);
}

Status getNameSize(ObjectID device, uint32_t* size)
{
    QByteArray bytes;
    const Status status = machineAudio().getName(device, &bytes);
    // `size` may be null here; the status is still returned.
    if (status == ok && size)
        *size = uint32_t(bytes.size());
    return status;
}

Status getName(ObjectID device, char* buffer, uint32_t* size)
{
    if (!buffer || !size)
        return illegalOperation;
    QByteArray bytes;
    const Status status = machineAudio().getName(device, &bytes);
    if (status != ok)
        return status;
    *size = std::min(*size, uint32_t(bytes.size()));
    std::memcpy(buffer, bytes.constData(), *size);
    return ok;
}

Status getText(ObjectID object, Address address, QString* value)
{
    if (!value)
        return illegalOperation;
    return machineAudio().getText(object, address, value);
}

Status getUInt32(ObjectID object, Address address, uint32_t* value)
{
    if (!value)
        return illegalOperation;
    return machineAudio().getUInt32(object, address, value);
}

Status getFloat(ObjectID object, Address address, float* value)
{
    if (!value)
        return illegalOperation;
    return machineAudio().getFloat(object, address, value);
}

Status setUInt32(ObjectID object, Address address, uint32_t value)
{
    // Both setters pass the value to the machine as a double.
    return machineAudio().setValue(object, address, double(value));
}

Status setFloat(ObjectID object, Address address, float value)
{
    return machineAudio().setValue(object, address, double(value));
}

int addListener(Listener listener)
{
    Listeners& l = listeners();
    std::lock_guard lock(l.mutex);
    const int token = l.nextToken++;
    l.entries.emplace(token, std::make_shared<Listener>(std::move(listener)));
    return token;
}

void removeListener(int token)
{
    Listeners& l = listeners();
    std::lock_guard lock(l.mutex);
    l.entries.erase(token);
}

} // namespace platform::audio

namespace platform::sim {

void postAudioNotice(audio::Notice notice, audio::ObjectID object)
{
    runOnMain([notice, object] {
        // Listeners registered when the notice runs; one removed meanwhile by an earlier listener is skipped.
        std::vector<std::pair<int, std::shared_ptr<audio::Listener>>> entries;
        {
            audio::Listeners& l = audio::listeners();
            std::lock_guard lock(l.mutex);
            // The copy lets listeners add or remove listeners without the mutex being held while
            // they run.
            entries.assign(l.entries.begin(), l.entries.end());
        }
        for (const auto& [token, listener] : entries) {
            {
                audio::Listeners& l = audio::listeners();
                std::lock_guard lock(l.mutex);
                // A listener added during this delivery is not in the snapshot and is not called
                // for this notice.
                if (!l.entries.contains(token))
                    continue;
            }
            (*listener)(notice, object);
        }
    });
}

} // namespace platform::sim
