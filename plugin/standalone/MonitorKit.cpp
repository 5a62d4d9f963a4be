#include "MonitorKit.h"

struct MonitorKit::Impl
{
};

MonitorKit::MonitorKit() : impl(std::make_unique<Impl>()) {}

MonitorKit::~MonitorKit() = default;

void MonitorKit::prepare(double, int) {}

void MonitorKit::setEnabled(bool shouldSound) noexcept { enabled.store(shouldSound); }

bool MonitorKit::isEnabled() const noexcept { return enabled.load(); }

void MonitorKit::render(const juce::MidiBuffer&, juce::AudioBuffer<float>&, int) noexcept {}

void MonitorKit::reset() noexcept {}
