# The new-machine check's jobs, as make's own graph: the one list of the
# jobs, what each needs, its time limit, and what CI's jobs prove.
# scripts/new-machine-check runs it as make -j N -k -O JOB...: every job
# whose prerequisites are made runs at once, up to N; a failed job stops
# only the jobs that need what it makes; make's status is the check's
# verdict.  `make -n -f scripts/new-machine/jobs.mk ci` prints every
# command of CI's jobs (scripts/new-machine-check --dry-run, any jobs).
#
# A job is a rule of its kind: scripts/new-machine/job given the job's name,
# its time limit, and the function of scripts/new-machine/jobs.sh that runs
# it, with its argument (the release or the architecture).  WORK is the
# run's scratch folder, where the shared parts are made once: the source
# package, and the root tarballs that sbuild (buildd) and autopkgtest
# (minbase) unpack their roots from.

WORK ?= /var/tmp/new-machine
job := scripts/new-machine/job
source := $(WORK)/source/.made
roots := $(WORK)/roots

# CI's jobs, in the order of the closing table, which is also the order in
# which they start: the longest first, so that two cores finish together.
ci := sid-package trixie-test bookworm-test sid-test s390x-cross armhf-cross \
	i386-cross trixie-build trixie-nonroot trixie-demo bookworm-demo
# The jobs on request, after them in the table.
on_request := forky-demo sid-demo forky-test bookworm-build sid-build \
	bookworm-package trixie-package \
	$(addsuffix -cross,amd64 arm64 armel mips64el ppc64el riscv64) \
	$(addsuffix -native,amd64 arm64 armel armhf i386 mips64el ppc64el riscv64 s390x) \
	bookworm-stress trixie-stress reprotest trixie-nonroot-suite
jobs := $(ci) $(on_request)
# The runner's own check's jobs (new-machine-check --self-test).
self_test := self-test-pass self-test-fail self-test-halfway self-test-hang \
	self-test-deaf self-test-escape self-test-escaped

# What CI's jobs must prove together, and what each of them proves: .ci/run
# checks both (uncovered).
coverage := big-endian 32-bit unsigned-char debian-12 debian-13 unstable \
	non-root package demo suite
proves.sid-package := unstable package
proves.trixie-test := debian-13 suite
proves.bookworm-test := debian-12 suite
proves.sid-test := unstable suite
proves.s390x-cross := big-endian
proves.armhf-cross := 32-bit unsigned-char
proves.i386-cross := 32-bit
proves.trixie-build := debian-13 package
proves.trixie-nonroot := debian-13 non-root
proves.trixie-demo := debian-13 demo
proves.bookworm-demo := debian-12 demo

# Each job's time limit, in seconds: a hang detector, far above what a job
# needs on the slowest machine planned for (CI's longest, sid-package,
# takes about 340 s on a quick machine of 15 cores, and a slow, loaded one
# takes 6 to 13 times as long), and below the whole run's 5400 s, so that a
# job that hangs is named as such.  The jobs under qemu-user as a whole and
# the stress jobs (on request) take up to an hour on a quick machine: on a
# slow one give them more (NEW_MACHINE_JOB_SECONDS, NEW_MACHINE_RUN_SECONDS).
# The self-test's jobs have a few seconds: what they test is the limit.
seconds := 4800
$(self_test): seconds := 5
self-test-hang self-test-deaf: seconds := 3

# The cross builds are Debian 12's, by sbuild, but riscv64's: Debian 12 has
# no riscv64, and Debian 12's sbuild cannot cross-build in a root of Debian
# 13, so it is built by hand in a new root of Debian 13.
cross_by_hand := riscv64-cross
release_of = $(if $(filter $(1),$(cross_by_hand)),trixie,bookworm)

$(filter %-demo,$(jobs)): %-demo:
	@$(job) $@ $(seconds) demo_job $*
$(filter %-test,$(jobs)): %-test:
	@$(job) $@ $(seconds) test_job $*
$(filter %-nonroot,$(jobs)): %-nonroot:
	@$(job) $@ $(seconds) nonroot_job $*
$(filter %-nonroot-suite,$(jobs)): %-nonroot-suite:
	@$(job) $@ $(seconds) nonroot_suite_job $*
$(filter %-stress,$(jobs)): %-stress:
	@$(job) $@ $(seconds) stress_job $*
$(filter %-build,$(jobs)): %-build: $(source) $(roots)/%-buildd.tar
	@$(job) $@ $(seconds) build_job $*
$(filter %-package,$(jobs)): %-package: $(source) $(roots)/%-buildd.tar $(roots)/%-minbase.tar
	@$(job) $@ $(seconds) package_job $*
$(filter-out $(cross_by_hand),$(filter %-cross,$(jobs))): $(roots)/bookworm-buildd.tar
$(filter %-cross,$(jobs)): %-cross: $(source)
	@$(job) $@ $(seconds) cross_job $* $(call release_of,$@)
$(filter %-native,$(jobs)): %-native: $(source) $(roots)/bookworm-minbase-%.tar
	@$(job) $@ $(seconds) native_job $*
reprotest:
	@$(job) $@ $(seconds) reprotest_job trixie

self-test-pass:
	@$(job) $@ $(seconds) self_test_pass
self-test-fail:
	@$(job) $@ $(seconds) false
self-test-halfway self-test-hang self-test-deaf self-test-escape self-test-escaped: self-test-%:
	@$(job) $@ $(seconds) self_test_$*
self-test-escaped: self-test-escape

$(source):
	@$(job) source $(seconds) make_source && touch $@
$(roots)/%.tar:
	@$(job) root-$* $(seconds) make_root $*

ci: $(ci)
self-test: $(self_test)
.PHONY: ci self-test uncovered $(jobs) $(self_test)

# print-NAME: the value of a variable above (jobs, ci, self_test, coverage,
# proves.JOB), for the check and .ci/run.
print-%:
	@echo $($*)
# uncovered JOBS='JOB...': the words of coverage that none of the JOBs
# proves, on one line; none when they prove them all.
uncovered:
	@echo $(filter-out $(foreach j,$(JOBS),$(proves.$(j))),$(coverage))
