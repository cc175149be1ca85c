"""Model data for the line-amplifier plug-in: a circuit-level virtual hardware,
its measurements, and the networks trained on it."""
