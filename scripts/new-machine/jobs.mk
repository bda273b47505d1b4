# The jobs of the new-machine check and what each waits for, run by
# scripts/new-machine-check as make -j N -k -O JOB...: every job whose
# prerequisites are made runs at once, up to N; a failed job stops only the
# jobs that need what it makes.  The jobs and their needs come from the
# table, scripts/new-machine/jobs.  Each recipe is scripts/new-machine/job,
# whose line and summary come out when it ends.  WORK is the run's scratch
# folder, where the shared parts are made once: the source package and the
# root tarballs of sbuild (buildd) and autopkgtest (minbase).
job := scripts/new-machine/job
table := scripts/new-machine/jobs
jobs := $(shell awk '!/^\#/ && NF && $$1 != "coverage:" { print $$1 }' $(table))

# needs JOB: what JOB waits for: source is the source package, a job's name
# that job, any other word a root tarball.
needs = $(foreach n,$(subst $(comma), ,$(shell awk -v job=$(1) '$$1 == job { print $$3 }' $(table))),$(if $(filter source,$(n)),$(WORK)/source/.made,$(if $(filter - $(jobs),$(n)),$(filter-out -,$(n)),$(WORK)/roots/$(n).tar)))
comma := ,

$(WORK)/source/.made:
	@$(job) source && touch $@
$(WORK)/roots/%.tar:
	@$(job) root-$*

$(foreach j,$(jobs),$(eval $(j): $(call needs,$(j))))
$(jobs):
	@$(job) $@
.PHONY: $(jobs)
