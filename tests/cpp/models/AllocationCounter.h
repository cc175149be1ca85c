#pragma once

// Counts heap allocations made on this thread while an instance is alive, to show that a
// piece of audio-thread code allocates nothing (malloc and its aligned relatives are wrapped
// for the whole test binary, so allocations by libraries such as Eigen are seen too).
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();
    int count() const noexcept;

private:
    int start;
};
