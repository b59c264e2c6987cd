// Work in progress: filled in by its own change.
