// Headless renderer library.
