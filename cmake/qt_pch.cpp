// The precompiled Qt header's own source: nothing else.
