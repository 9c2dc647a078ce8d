// Filled in by the kernel services.
