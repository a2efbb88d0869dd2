// The shared plug-in is its static library linked whole; this file gives the
// target a source of its own.
