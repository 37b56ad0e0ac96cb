// Forge library.
