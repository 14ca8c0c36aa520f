// A measurement aid, never part of a product: preloaded (LD_PRELOAD) into a benchmarked
// process, it turns fsync() and fdatasync() into no-ops, so that a comparison can show how much
// of the launcher's time is the disk flush that an install (and QSaveFile::commit()) makes
// before it renames.

extern "C" int fsync(int)
{
    return 0;
}

extern "C" int fdatasync(int)
{
    return 0;
}
