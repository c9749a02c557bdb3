/*
 * Tracks how a queued control write ended: handlers wait on an outcome until `settle` gives it a
 * status, or `forwardTo` hands it on to a newer write whose status it then reports. `allSettled`
 * joins many outcomes into one that settles once they all have. Everything runs on the calling
 * thread without locking.
 */
#include "core/ControlWrite.h"

std::optional<ControlWriteStatus> WriteOutcome::status() const
{
    // A forwarded outcome reports along the chain, so an outcome forwarded twice reads the status
    // of the last one.
    return m_forward ? m_forward->status() : m_status;
}

void WriteOutcome::onSettled(Handler handler)
{
    if (m_forward) {
        m_forward->onSettled(std::move(handler));
        return;
    }
    if (m_status) {
        handler(*m_status);
        return;
    }
    m_handlers.push_back(std::move(handler));
}

void WriteOutcome::settle(ControlWriteStatus status)
{
    // Only the first settle counts, and a forwarded outcome is settled by its newer write instead.
    if (m_status || m_forward)
        return;
    m_status = status;
    // A handler may add handlers (or settle other outcomes): run a detached list.
    const std::vector<Handler> handlers = std::move(m_handlers);
    // A moved-from vector is only in a valid but unspecified state, so it is emptied explicitly
    // before handlers can add to it.
    m_handlers.clear();
    for (const Handler& handler : handlers)
        handler(status);
}

void WriteOutcome::forwardTo(std::shared_ptr<WriteOutcome> newer)
{
    // Refused once settled or already forwarded, and for a null or self target, so a chain can
    // never point back at itself through one step.
    if (m_status || m_forward || !newer || newer.get() == this)
        return;
    std::vector<Handler> handlers = std::move(m_handlers);
    m_handlers.clear();
    // When the newer write already has a status or a target of its own, `onSettled` runs or passes
    // on each handler; otherwise they are put in its queue directly.
    if (newer->m_forward || newer->m_status) {
        for (Handler& handler : handlers)
            newer->onSettled(std::move(handler));
    } else {
        // Whoever waited on this write asked first: they hear first.
        newer->m_handlers.insert(newer->m_handlers.begin(), std::make_move_iterator(handlers.begin()),
                                 std::make_move_iterator(handlers.end()));
    }
    m_forward = std::move(newer);
}

WriteOutcomePtr allSettled(const std::vector<WriteOutcomePtr>& outcomes)
{
    auto all = std::make_shared<WriteOutcome>();
    // One more than the number of outcomes: the final call after the loop keeps `all` from
    // settling mid-loop when outcomes are already settled. With two settled outcomes the count
    // goes 3, 2, 1, and the last call brings it to 0; with none it goes from 1 to 0 at once.
    auto left = std::make_shared<size_t>(outcomes.size() + 1);
    const auto one = [all, left](ControlWriteStatus) {
        if (--*left == 0)
            all->settle(ControlWriteStatus::written);
    };
    for (const WriteOutcomePtr& outcome : outcomes)
        if (outcome)
            outcome->onSettled(one);
        else
            one(ControlWriteStatus::written);
    one(ControlWriteStatus::written);
    return all;
}
