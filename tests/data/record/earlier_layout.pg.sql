

SET statement_timeout = 0;
SET lock_timeout = 0;
SET idle_in_transaction_session_timeout = 0;
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;
SELECT pg_catalog.set_config('search_path', '', false);
SET check_function_bodies = false;
SET xmloption = content;
SET client_min_messages = warning;
SET row_security = off;

SET default_tablespace = '';

SET default_table_access_method = heap;

CREATE TABLE public.claims (
    serial_number text NOT NULL,
    bench text NOT NULL,
    program text NOT NULL,
    claimed_at timestamp with time zone NOT NULL
);

CREATE TABLE public.modules (
    id bigint NOT NULL,
    "time" timestamp with time zone NOT NULL,
    host text NOT NULL,
    module_type text NOT NULL,
    code_file text NOT NULL,
    serial_number text NOT NULL,
    vendor_pn text NOT NULL,
    result text NOT NULL,
    failure text NOT NULL,
    entry text NOT NULL,
    CONSTRAINT modules_result_check CHECK ((result = ANY (ARRAY['pass'::text, 'fail'::text])))
);

ALTER TABLE public.modules ALTER COLUMN id ADD GENERATED ALWAYS AS IDENTITY (
    SEQUENCE NAME public.modules_id_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1
);

CREATE TABLE public.tavrel_record_version (
    version integer NOT NULL
);

INSERT INTO public.modules OVERRIDING SYSTEM VALUE VALUES (1, '2026-12-18 06:18:02+00', 'bench-old', 'SFP', '/tmp/oldrec/work/np/NP0001.bin', 'NP0001', 'TVR-SFP10G-LR', 'pass', '', 'vm da09bba9-2630-49ce-bee2-a02a141477ca 17179 216806 e76c35cbc8ffcd58 1');
INSERT INTO public.modules OVERRIDING SYSTEM VALUE VALUES (2, '2026-12-18 06:18:02+00', 'bench-old', 'SFP', '/tmp/oldrec/work/np/NP0002.bin', 'NP0002', 'TVR-SFP10G-LR', 'pass', '', 'vm da09bba9-2630-49ce-bee2-a02a141477ca 17181 216829 16fb8b2243946955 1');
INSERT INTO public.modules OVERRIDING SYSTEM VALUE VALUES (3, '2026-12-18 06:18:02+00', 'bench-old', 'SFP', '/tmp/oldrec/work/fp/FP0001.bin', 'FP0001����������', 'TVR-SFP10G-LR', 'pass', '', 'vm da09bba9-2630-49ce-bee2-a02a141477ca 17183 216854 8cfcc1dbde98117b 1');
INSERT INTO public.modules OVERRIDING SYSTEM VALUE VALUES (4, '2026-12-18 06:18:02+00', 'bench-old', 'SFP', '/tmp/oldrec/work/fp/FP0002.bin', 'FP0002����������', 'TVR-SFP10G-LR', 'pass', '', 'vm da09bba9-2630-49ce-bee2-a02a141477ca 17185 216877 a123f2e20952df71 1');

INSERT INTO public.tavrel_record_version VALUES (1);

SELECT pg_catalog.setval('public.modules_id_seq', 4, true);

ALTER TABLE ONLY public.claims
    ADD CONSTRAINT claims_pkey PRIMARY KEY (serial_number);

ALTER TABLE ONLY public.modules
    ADD CONSTRAINT modules_entry_key UNIQUE (entry);

ALTER TABLE ONLY public.modules
    ADD CONSTRAINT modules_pkey PRIMARY KEY (id);

CREATE INDEX claims_bench ON public.claims USING btree (bench);

CREATE INDEX modules_serial ON public.modules USING btree (serial_number);


