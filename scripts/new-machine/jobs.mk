# The jobs of the new-machine check and what each waits for, run by
# scripts/new-machine-check as make -j N -k -O JOB...: every job whose
# prerequisites are made runs at once, up to N; a failed job stops only the
# jobs that need what it makes.  Each recipe is scripts/new-machine/job,
# whose line and summary come out when it ends.  WORK is the run's scratch
# folder, where the shared parts are made once: the source package and the
# root tarballs of sbuild (buildd) and autopkgtest (minbase).
job := scripts/new-machine/job
source := $(WORK)/source/.made
root = $(WORK)/roots/$(1).tar
cross_arches := amd64 arm64 armel armhf i386 mips64el ppc64el riscv64 s390x

$(source):
	@$(job) source && touch $@
$(WORK)/roots/%.tar:
	@$(job) root-$*

# The README's two commands, each in a new root that mmdebstrap makes for it.
bookworm-demo trixie-demo forky-demo sid-demo \
bookworm-test trixie-test forky-test sid-test \
trixie-nonroot bookworm-stress trixie-stress reprotest:
	@$(job) $@

# The package, built by sbuild from the one source package.
bookworm-build trixie-build sid-build: %-build: $(source) $(call root,%-buildd)
	@$(job) $@
bookworm-package trixie-package sid-package: %-package: $(source) $(call root,%-buildd) $(call root,%-minbase)
	@$(job) $@

# Cross builds: sbuild --host in a Debian 12 root; riscv64 in Debian 13, by
# sbuild's own steps in a new root.
$(filter-out riscv64-cross,$(cross_arches:%=%-cross)): %-cross: $(source) $(call root,bookworm-buildd)
	@$(job) $@
riscv64-cross: $(source)
	@$(job) $@

# The whole native build of a Debian 12 root of ARCH under qemu-user.
$(cross_arches:%=%-native): %-native: $(source) $(call root,bookworm-minbase-%)
	@$(job) $@

.PHONY: $(cross_arches:%=%-cross) $(cross_arches:%=%-native) \
	bookworm-demo trixie-demo forky-demo sid-demo bookworm-test trixie-test forky-test sid-test \
	trixie-nonroot bookworm-stress trixie-stress reprotest \
	bookworm-build trixie-build sid-build bookworm-package trixie-package sid-package

# The runner's own check (new-machine-check --self-test).
self-test-pass self-test-fail self-test-hang:
	@$(job) $@
.PHONY: self-test-pass self-test-fail self-test-hang
