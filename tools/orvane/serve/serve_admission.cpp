/*
 * Counts open connections in all and per address under one mutex: admit() takes a place and
 * returns a Ticket, whose destructor gives the place back through release().
 */
#include "serve_admission.h"

Admission::Ticket::~Ticket() {
    if (owner_) owner_->release(address_);
}

Admission::Ticket Admission::admit(const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = byAddress_.find(address);
    const size_t fromAddress = found == byAddress_.end() ? 0 : found->second;
    if (open_ >= total_ || fromAddress >= perAddress_) {
        ++refused_;
        return Ticket(nullptr, std::string());
    }
    ++open_;
    ++byAddress_[address];
    return Ticket(this, address);
}

void Admission::release(const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    --open_;
    auto found = byAddress_.find(address);
    // An address leaves the map with its last connection, so the map does not grow with past
    // clients.
    if (found != byAddress_.end() && --found->second == 0) byAddress_.erase(found);
}

unsigned long Admission::refused() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return refused_;
}
